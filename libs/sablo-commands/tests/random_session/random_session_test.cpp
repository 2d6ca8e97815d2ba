// Random sessions of a user over the simulated player, with other commands let in at every point
// where a command lets go of the player. After each step the player must hold what the user did:
// every playlist entry names the song added to it (or that song's renamed copy), no song is gone
// but by a delete of it, every text written reads back as written.
//
// A seed and a length from the environment make a longer run:
//   SABLO_RANDOM_SEED=7 SABLO_RANDOM_STEPS=20000 sablo-commands-tests --gtest_filter='RandomSession.*'
#include <cstdlib>
#include <numeric>
#include <random>
#include <set>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "random_session/library_model.hpp"
#include "random_session/share_client.hpp"
#include "sablo/commands/sync/song_names.hpp"
#include "sablo/core/api/upload_header.hpp"
#include "sablo/core/log.hpp"
#include "sablo/webdav/dav_node.hpp"
#include "sablo/webdav/handle_request.hpp"
#include "sync/data_home.hpp"

namespace sablo::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test::ModelPlaylist;
using test::ModelSong;

struct Setup {
    std::string_view name;
    sim::NumberAllocation numbers;
    std::array<bool, 2> overwrite_ignores_title;   // an SD card that keeps the old title
    std::size_t seeded = 0;                        // songs in neighbouring slots of each unit at the start
    bool full = false;                             // both units left with only a few kilobytes free
    std::uint32_t first_sd_number = 1;             // the seeded SD songs' first number
    std::uint64_t steps_divisor = 1;               // heavy setups take fewer steps
    // songs numbered past 65535 seeded in the slots before the others, each sharing the low 16 bits
    // of one of them: the number an in-place rewrite carries names both
    std::size_t sharing_low_bits = 0;
};

std::vector<Setup> const kSetups = {
    {"max_plus_one", sim::NumberAllocation::MaxPlusOne, {false, false}},
    {"reuse_lowest", sim::NumberAllocation::ReuseLowest, {false, false}},
    {"max_plus_one_sd_keeps_titles", sim::NumberAllocation::MaxPlusOne, {false, true}},
    {"reuse_lowest_sd_keeps_titles", sim::NumberAllocation::ReuseLowest, {false, true}},
    // long runs of slots left empty by deletes, behind which songs must stay in sight
    {"reuse_lowest_hundreds", sim::NumberAllocation::ReuseLowest, {false, false}, 300, false, 1, 5},
    {"max_plus_one_hundreds_sd_keeps_titles",
     sim::NumberAllocation::MaxPlusOne,
     {false, true},
     300,
     false,
     1,
     5},
    // units filled to their last bytes: a delete must still make room
    {"reuse_lowest_full", sim::NumberAllocation::ReuseLowest, {false, true}, 40, true, 1, 2},
    // SD numbers around 16384, where an entry could read back as another song
    {"max_plus_one_sd_numbers_near_16384",
     sim::NumberAllocation::MaxPlusOne,
     {false, true},
     12,
     false,
     16378,
     2},
    // numbers past 65535 in slots before the lower numbers that share their low bits
    {"reuse_lowest_numbers_past_65535",
     sim::NumberAllocation::ReuseLowest,
     {false, true},
     12,
     false,
     1,
     2,
     6},
};

std::uint64_t from_environment(char const* name, std::uint64_t fallback)
{
    auto const* text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : fallback;
}

std::string unit_url(core::MemUnit unit)
{
    return fmt::format("/{}/{}/", webdav::kSongsName, unit == 0 ? webdav::kInternalName : webdav::kSdName);
}

std::string playlist_url(std::string const& playlist)
{
    return fmt::format("/{}/{}/", webdav::kPlaylistsName, test::client_segment(playlist));
}

// Titles that the slug and the noise stripping both change; the number after them keeps every
// song's texts apart.
constexpr std::array<std::string_view, 8> kTitles = {
    "夜曲", "晴天 (Live)", "さくら", "Hello [320K]", "東京 「Remix」", "Café", "月亮代表我的心", "rain",
};

enum class Step {
    Upload,
    Put,
    PutIntoPlaylist,
    Delete,
    ShareDelete,
    Rename,
    BatchSelected,
    BatchAll,
    CreatePlaylist,
    AddToPlaylist,
    AddGoneToPlaylist,
    ShareRemoveFromPlaylist,
    ShareStopped,
    AddLocal,
    DropLocal,
    RunSync,
    ListSongs,
    DeleteRun,
    DeleteListed,
    RenameListed,
    ReplaceRulePlaylist,
    LoseDeleteAnswer,
    AddToReplacedPlaylist,
    BatchAddListed,
    DeleteRepeated,
    ShareRepeat,
    SharePutMarkLike,
    ShareDeleteAfterRename,
    ShareOddNames,
    ShareRetryAfterOtherFolders,
    ShareNameAfterOtherWriter,
    SharePutOverListed,
};

struct Weighted {
    Step step;
    int weight;
};

std::vector<Weighted> const kSteps = {
    {Step::Upload, 10},
    {Step::Put, 6},
    {Step::PutIntoPlaylist, 4},
    {Step::Delete, 6},
    {Step::ShareDelete, 4},
    {Step::Rename, 8},
    {Step::BatchSelected, 3},
    {Step::BatchAll, 1},
    {Step::CreatePlaylist, 3},
    {Step::AddToPlaylist, 12},
    {Step::AddGoneToPlaylist, 1},
    {Step::ShareRemoveFromPlaylist, 4},
    {Step::AddLocal, 5},
    {Step::DropLocal, 2},
    {Step::RunSync, 2},
    {Step::ShareStopped, 1},
    {Step::ListSongs, 4},
    {Step::DeleteRun, 1},
    {Step::DeleteListed, 3},
    {Step::RenameListed, 3},
    {Step::ReplaceRulePlaylist, 1},
    {Step::LoseDeleteAnswer, 2},
    {Step::AddToReplacedPlaylist, 2},
    {Step::BatchAddListed, 4},
    {Step::DeleteRepeated, 2},
    {Step::ShareRepeat, 3},
    {Step::SharePutMarkLike, 2},
    {Step::ShareDeleteAfterRename, 2},
    {Step::ShareOddNames, 1},
    {Step::ShareRetryAfterOtherFolders, 2},
    {Step::ShareNameAfterOtherWriter, 3},
    {Step::SharePutOverListed, 2},
};

// What another user or window does while a command has let go of the player: each one takes the
// player once for its whole work.
std::vector<Weighted> const kInterludes = {
    {Step::Upload, 3},          {Step::Put, 3},
    {Step::PutIntoPlaylist, 2}, {Step::Delete, 3},
    {Step::ShareDelete, 3},     {Step::Rename, 3},
    {Step::AddToPlaylist, 4},   {Step::ShareRemoveFromPlaylist, 2},
    {Step::CreatePlaylist, 1},
};

constexpr std::size_t kMaxSongs = 40;
// empty playlists that only give a client more folders to list than the share ever held in mind
constexpr std::size_t kSparePlaylists = 66;
constexpr double kInterludeOdds = 0.3;

class Session {
public:
    Session(Setup const& setup, std::uint64_t seed) : rng_(seed), clock_rng_(~seed)
    {
        auto modes = player_->modes();
        modes.numbers = setup.numbers;
        modes.overwrite_ignores_title = setup.overwrite_ignores_title;
        player_->set_modes(modes);
        test::run(put_player());
        seed_units(setup);
        // the app's share, on a port of the system's choosing; its requests come in below, not
        // through the socket
        c_.context.webdav = std::make_unique<webdav::WebDavServer>(0);
        share_cache_ = c_.context.webdav->cache();
        share_cache_->set_clock([this] { return share_clock_; });
        auto const started = c_.call("start_webdav");
        EXPECT_TRUE(started.ok) << started.value;
        c_.context.state.device->set_lock_hook([this] { return let_in(); });
        for (core::MemUnit unit : {core::kInternalMemory, core::kSdCard}) {
            fs::create_directories(folder(unit));
            // each rule fills a playlist of its own, which a later step may delete and replace
            auto const name = fmt::format("同步 {}", unit);
            auto const made =
                c_.call("create_playlist", ordered_json{{"name", name}, {"memUnit", unit}}.dump());
            EXPECT_TRUE(made.ok) << made.value;
            auto rule = ordered_json{{"localPath", folder(unit).string()}, {"memUnit", unit}};
            if (made.ok) {
                auto const file_no = ordered_json::parse(made.value).get<std::uint32_t>();
                model_.playlists.push_back({unit, file_no, name, {}});
                rule["playlistFileNo"] = file_no;
                rule_playlist_[unit] = name;
            }
            auto const added = c_.call("add_sync_rule", rule.dump());
            EXPECT_TRUE(added.ok) << added.value;
        }
    }
    ~Session() { c_.context.state.device->set_lock_hook({}); }

    // Runs the steps, checking the player after each; the differences found, with the steps that
    // led to them, or nothing.
    std::optional<std::string> play(std::uint64_t steps)
    {
        for (std::uint64_t i = 0; i < steps && failures_.empty(); ++i) {
            test::run(top_level_step(pick(kSteps)));
            for (auto& difference : model_.differences(test::PlayerView::of(*player_)))
                failures_.push_back(std::move(difference));
            for (auto const& violation : player_->violations())
                failures_.push_back("the player saw a protocol violation: " + violation);
        }
        if (failures_.empty()) return std::nullopt;
        return fmt::format(
            "after {} steps:\n  {}\nsteps (what ran meanwhile is indented above its step):\n{}", steps_taken_,
            fmt::join(failures_, "\n  "), fmt::join(log_, "\n"));
    }

private:
    asio::awaitable<void> put_player()
    {
        auto lock = co_await c_.context.state.device->lock();
        lock.replace(sim::make_transport(player_));
    }

    // Songs in neighbouring slots of both units, known to the model as if the user had put them
    // there; a full setup then leaves each unit a few kilobytes.
    void seed_units(Setup const& setup)
    {
        full_ = setup.full;
        for (core::MemUnit unit : {core::kInternalMemory, core::kSdCard}) {
            for (std::size_t i = 0; i < setup.seeded; ++i) {
                auto song = new_song(unit);
                sim::SeedFile file;
                file.slot = static_cast<std::uint16_t>(i + 1 + setup.sharing_low_bits);
                file.file_no =
                    static_cast<std::uint32_t>(i) + (unit == core::kSdCard ? setup.first_sd_number : 1);
                file.name = song.name;
                file.title = song.title;
                file.content = song.content;
                player_->seed(unit, file);
                model_.add_song(std::move(song));
            }
        }
        max_songs_ = kMaxSongs + 2 * setup.seeded;
        seed_sharing_low_bits(setup);
        make_spare_playlists();
        if (setup.full)
            for (core::MemUnit unit : {core::kInternalMemory, core::kSdCard})
                player_->set_total(unit, player_->used(unit) + 2200);
    }

    void make_spare_playlists()
    {
        for (std::size_t i = 1; i <= kSparePlaylists; ++i) {
            auto const name = fmt::format("备用 {}", i);
            auto const made = c_.call(
                "create_playlist", ordered_json{{"name", name}, {"memUnit", core::kInternalMemory}}.dump());
            ASSERT_TRUE(made.ok) << made.value;
            model_.playlists.push_back(
                {core::kInternalMemory, ordered_json::parse(made.value).get<std::uint32_t>(), name, {}});
            spare_playlists_.insert(name);
        }
    }

    // Songs numbered 65536 past the first seeded ones, in the slots left free ahead of them, so the
    // player meets the higher number first.
    void seed_sharing_low_bits(Setup const& setup)
    {
        sharing_low_bits_ = setup.sharing_low_bits > 0;
        for (core::MemUnit unit : {core::kInternalMemory, core::kSdCard}) {
            auto const first_number = unit == core::kSdCard ? setup.first_sd_number : 1;
            for (std::size_t i = 0; i < setup.sharing_low_bits; ++i) {
                auto song = new_song(unit);
                sim::SeedFile file;
                file.slot = static_cast<std::uint16_t>(i + 1);
                file.file_no = static_cast<std::uint32_t>(i) + first_number + 0x10000;
                file.name = song.name;
                file.title = song.title;
                file.content = song.content;
                player_->seed(unit, file);
                model_.add_song(std::move(song));
            }
        }
        max_songs_ += 2 * setup.sharing_low_bits;
    }
    // An in-place rewrite refused because another record shares the number's low 16 bits: nothing
    // was written, so the model stands as it was.
    bool refused_in_place(std::string_view text) const
    {
        return sharing_low_bits_ && text.find("无法原地改写") != std::string_view::npos;
    }
    // A run's song stored, but its rule's playlist not rewritten for it, for want of room or because
    // the playlist cannot be rewritten in place; the run says so.
    bool append_refused(ordered_json const& answer, std::string const& name) const
    {
        auto const prefix = fmt::format("加入歌单 {} 失败: ", name);
        return std::any_of(answer["errors"].begin(), answer["errors"].end(), [&](ordered_json const& error) {
            auto const text = error.get<std::string>();
            return text.starts_with(prefix) && refused_for_room(text);
        });
    }

    // The window's batch delete naming a listed song twice: the song goes once, the room it gives
    // back counts once, and the repeat answers as the first did.
    asio::awaitable<void> delete_repeated()
    {
        auto const unit = any_unit();
        co_await list_songs(unit);
        auto const shown = page_[unit];
        if (shown.empty()) co_return;
        std::vector<std::size_t> picked(shown.size());
        std::iota(picked.begin(), picked.end(), std::size_t{0});
        std::shuffle(picked.begin(), picked.end(), rng_);
        picked.resize(1 + below(std::min<std::size_t>(shown.size(), 3)));
        auto const repeated = picked[below(picked.size())];
        picked.insert(picked.begin() + static_cast<std::ptrdiff_t>(1 + below(picked.size())), repeated);
        auto songs = ordered_json::array();
        for (auto const index : picked) {
            auto const& entry = shown[index].entry;
            songs.push_back({{"fileNo", entry["file_no"]},
                             {"memUnit", unit},
                             {"name", entry["name"]},
                             {"title", entry["title"]},
                             {"size", entry["size"]}});
            if (shown[index].id) pinned_.insert(*shown[index].id);
        }
        ordered_json const args = {{"songs", songs}};
        auto const reply = co_await invoke("delete_song", args);
        auto const what = fmt::format("delete_song of {} on unit {}", songs.dump(), unit);
        if (!expect_ok(reply, what)) co_return;
        auto const outcomes = ordered_json::parse(reply.value);
        if (outcomes.size() != picked.size()) {
            fail(fmt::format("{}: {} outcomes for {} items", what, outcomes.size(), picked.size()));
            co_return;
        }
        for (std::size_t i = 0; i < picked.size(); ++i) {
            auto const first =
                static_cast<std::size_t>(std::find(picked.begin(), picked.end(), picked[i]) - picked.begin());
            if (first != i && outcomes[i] != outcomes[first])
                fail(fmt::format("{}: the repeat answered {}, the first {}", what, outcomes[i].dump(),
                                 outcomes[first].dump()));
            auto const id = shown[picked[i]].id;
            auto const error = outcomes[i]["error"].get<std::string>();
            if (outcomes[i]["success"].get<bool>()) {
                if (id && model_.songs.contains(*id)) model_.delete_song(*id);
            } else if (!refused_for_room(error)) {
                fail(fmt::format("{}: #{} failed: {}", what, outcomes[i]["file_no"].get<std::uint32_t>(),
                                 error));
            }
        }
        co_await list_songs(unit);
    }

    // On a full unit a write may be refused for want of room, and a delete only where no order of
    // its steps makes room (a playlist on the other unit); those refusals say so.
    bool refused_for_room(std::string_view text) const
    {
        if (refused_in_place(text)) return true;   // nothing written either
        if (!full_) return false;
        if (text.find("未删除歌曲") != std::string_view::npos)
            return text.find("腾出空间") != std::string_view::npos;
        return text.find("存储空间不足") != std::string_view::npos;
    }
    // A rename refused because the new copy of a song some playlist names got an SD number from
    // 16384 up, which no entry can hold. Songs no playlist names never need an entry.
    bool copy_unnameable(std::string_view text, std::optional<int> id) const
    {
        if (text.find("新副本（编号") == std::string_view::npos ||
            text.find("16384") == std::string_view::npos)
            return false;
        return !id ||
               std::any_of(model_.playlists.begin(), model_.playlists.end(), [&](ModelPlaylist const& p) {
                   return std::find(p.songs.begin(), p.songs.end(), *id) != p.songs.end();
               });
    }
    // A refusal the player's state explains: no room, or a copy no entry can name.
    bool expected_refusal(std::string_view text, std::optional<int> id = std::nullopt) const
    {
        return refused_for_room(text) || copy_unnameable(text, id);
    }

    fs::path folder(core::MemUnit unit) const { return files_.path / fmt::format("sync{}", unit); }

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(double odds) { return std::bernoulli_distribution(odds)(rng_); }
    core::MemUnit any_unit() { return static_cast<core::MemUnit>(below(2)); }

    Step pick(std::vector<Weighted> const& table)
    {
        int total = 0;
        for (auto const& entry : table)
            total += entry.weight;
        auto roll = static_cast<int>(below(static_cast<std::size_t>(total)));
        for (auto const& entry : table) {
            if (roll < entry.weight) return entry.step;
            roll -= entry.weight;
        }
        return table.back().step;
    }

    void note(std::string line) { log_.push_back(std::string(depth_ * 4 + 2, ' ') + std::move(line)); }
    void fail(std::string what) { failures_.push_back(std::move(what)); }

    // The hook every lock of the player passes: while a step runs, another one may come first.
    asio::awaitable<void> let_in()
    {
        if (!step_running_ || depth_ > 0 || !chance(kInterludeOdds)) co_return;
        ++depth_;
        ++interludes_;
        co_await run(pick(kInterludes));
        --depth_;
    }

    asio::awaitable<void> top_level_step(Step step)
    {
        step_running_ = true;
        interludes_ = 0;
        pinned_.clear();
        put_urls_.clear();
        auto const header = log_.size();
        log_.push_back(fmt::format("{}:", ++steps_taken_));
        if (std::bernoulli_distribution(0.1)(clock_rng_))
            share_clock_ += std::chrono::seconds(std::uniform_int_distribution<int>(10, 30)(clock_rng_));
        co_await run(step);
        step_running_ = false;
        // a step that found nothing to do leaves no line
        if (log_.size() == header + 1) log_.pop_back();
    }

    // The model's songs the player holds now and no running step refers to, by their numbers now.
    struct Present {
        int id;
        core::MemUnit unit;
        std::uint32_t file_no;
    };
    std::vector<Present> present_songs(bool skip_pinned = true) const
    {
        auto const view = test::PlayerView::of(*player_);
        std::vector<Present> out;
        for (auto const& [id, song] : model_.songs) {
            if (skip_pinned && pinned_.contains(id)) continue;
            if (auto const* file = view.by_content(song.unit, song.content))
                out.push_back({id, song.unit, file->record.file_no});
        }
        return out;
    }

    std::optional<Present> any_song()
    {
        auto const songs = present_songs();
        if (songs.empty()) return std::nullopt;
        auto const chosen = songs[below(songs.size())];
        if (depth_ == 0) pinned_.insert(chosen.id);
        return chosen;
    }

    // A new song: bytes of its own, a title and a file name no other song has.
    ModelSong new_song(core::MemUnit unit)
    {
        auto const id = ++next_id_;
        auto const stem = fmt::format("{} {}", kTitles[below(kTitles.size())], id);
        // no leading "ID3": the whole file is the song's content
        auto content = sim::song_bytes(600 + below(400), static_cast<std::uint8_t>(id));
        auto const tag = fmt::format("song-{}-", id);
        std::copy(tag.begin(), tag.end(), content.begin());
        return {id, unit, std::move(content), fmt::format("D:\\{}.mp3", stem), stem};
    }
    static std::string file_name(ModelSong const& song) { return std::string(device_song_name(song.name)); }

    asio::awaitable<Reply> invoke(std::string const& name, ordered_json const& args)
    {
        auto reply = co_await c_.dispatcher.invoke(name, args.dump());
        co_return reply;
    }
    asio::awaitable<webdav::OwnedResponse> request(std::string method, std::string url, std::string body = {},
                                                   std::string depth = "1")
    {
        share_clock_ += std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(clock_rng_));
        auto response = co_await webdav::handle_request(std::move(method), std::move(url), std::move(depth),
                                                        std::move(body), c_.context.state.device,
                                                        share_cache_, share_stopped_);
        co_return response;
    }
    // A client's look at what a request did: nothing else comes in meanwhile.
    asio::awaitable<webdav::OwnedResponse> look(std::string method, std::string url, std::string depth = "1")
    {
        auto const running = std::exchange(step_running_, false);
        auto response = co_await request(std::move(method), std::move(url), {}, std::move(depth));
        step_running_ = running;
        co_return response;
    }
    // The href the folder lists the song of that number under, as a client reads it: nothing when
    // it lists it other than once (a playlist may list a song once per entry). A folder gathering
    // both units may list two songs of one number and size: given the song's bytes, the client
    // tells them apart as any client would, by fetching them.
    asio::awaitable<std::optional<std::string>> listed_href(std::string folder, std::uint32_t file_no,
                                                            std::uint64_t size, bool once = true,
                                                            std::string const* content = nullptr)
    {
        auto const listing = co_await look("PROPFIND", std::move(folder));
        std::optional<std::string> href;
        int times = 0;
        for (auto const& file : test::listed_files(listing.body)) {
            if (file.file_no != file_no || file.size != size) continue;
            if (content) {
                auto const got = co_await look("GET", file.href);
                if (got.body != *content) continue;
            }
            href = file.href;
            ++times;
        }
        if (times == 0 || (once && times != 1)) co_return std::nullopt;
        co_return href;
    }
    static std::string body_of(ModelSong const& song) { return {song.content.begin(), song.content.end()}; }

    bool expect_ok(Reply const& reply, std::string const& what, std::optional<int> id = std::nullopt)
    {
        note(fmt::format("{} -> {}{}", what, reply.ok ? "" : "error ", reply.value));
        if (!reply.ok && !expected_refusal(reply.value, id))
            fail(fmt::format("{} failed: {}", what, reply.value));
        return reply.ok;
    }
    bool expect_status(webdav::OwnedResponse const& response, std::uint16_t status, std::string const& what)
    {
        note(fmt::format("{} -> {} {}", what, response.status, response.body));
        bool const no_room = (full_ && (response.status == 507 || refused_for_room(response.body))) ||
                             refused_in_place(response.body);
        if (response.status != status && !no_room)
            fail(fmt::format("{} answered {} {}", what, response.status, response.body));
        return response.status == status;
    }

    // A name whose song is gone finds nothing; what it reached instead is named by its size, not dumped.
    void expect_gone(webdav::OwnedResponse const& response, std::string const& what)
    {
        note(fmt::format("{} -> {}", what, response.status));
        if (response.status != 404)
            fail(fmt::format("{} answered {} with {} bytes", what, response.status, response.body.size()));
    }

    ModelPlaylist* any_playlist()
    {
        std::vector<ModelPlaylist*> used;
        for (auto& playlist : model_.playlists)
            if (!spare_playlists_.contains(playlist.name)) used.push_back(&playlist);
        if (used.empty()) return nullptr;
        auto* chosen = used[below(used.size())];
        // while a run fills a rule's playlist, the model cannot tell in which order another
        // command's entry went in between
        bool const filling = sync_running_ && depth_ > 0 &&
                             std::any_of(rule_playlist_.begin(), rule_playlist_.end(),
                                         [&](auto const& name) { return name && *name == chosen->name; });
        return filling ? nullptr : chosen;
    }

    asio::awaitable<void> run(Step step)
    {
        switch (step) {
            case Step::Upload:
                co_await upload();
                break;
            case Step::Put:
                co_await put();
                break;
            case Step::PutIntoPlaylist:
                co_await put_into_playlist();
                break;
            case Step::Delete:
                co_await delete_song();
                break;
            case Step::ShareDelete:
                co_await share_delete();
                break;
            case Step::Rename:
                co_await rename();
                break;
            case Step::BatchSelected:
                co_await batch_selected();
                break;
            case Step::BatchAll:
                co_await batch_all();
                break;
            case Step::CreatePlaylist:
                co_await create_playlist();
                break;
            case Step::AddToPlaylist:
                co_await add_to_playlist();
                break;
            case Step::AddGoneToPlaylist:
                co_await add_gone_to_playlist();
                break;
            case Step::ShareRemoveFromPlaylist:
                co_await share_remove_from_playlist();
                break;
            case Step::ShareStopped:
                co_await share_stopped();
                break;
            case Step::AddLocal:
                add_local();
                break;
            case Step::DropLocal:
                drop_local();
                break;
            case Step::RunSync:
                co_await run_sync();
                break;
            case Step::ListSongs:
                co_await list_songs(any_unit());
                break;
            case Step::DeleteRun:
                co_await delete_run();
                break;
            case Step::DeleteListed:
                co_await delete_listed();
                break;
            case Step::RenameListed:
                co_await rename_listed();
                break;
            case Step::ReplaceRulePlaylist:
                co_await replace_rule_playlist();
                break;
            case Step::LoseDeleteAnswer:
                // the next delete, whichever path makes it, is carried out and its answer garbled:
                // it must count as done, as the player holds it
                player_->wrong_magic(sim::Answer::DeleteDone, "SRIOXXXX");
                note("the player's next answer to a delete comes back garbled");
                break;
            case Step::AddToReplacedPlaylist:
                co_await add_to_replaced_playlist();
                break;
            case Step::BatchAddListed:
                co_await batch_add_listed();
                break;
            case Step::DeleteRepeated:
                co_await delete_repeated();
                break;
            case Step::ShareRepeat:
                co_await share_repeat();
                break;
            case Step::SharePutMarkLike:
                co_await share_put_mark_like();
                break;
            case Step::ShareDeleteAfterRename:
                co_await share_delete_after_rename();
                break;
            case Step::ShareOddNames:
                co_await share_odd_names();
                break;
            case Step::ShareRetryAfterOtherFolders:
                co_await share_retry_after_other_folders();
                break;
            case Step::ShareNameAfterOtherWriter:
                co_await share_name_after_other_writer();
                break;
            case Step::SharePutOverListed:
                co_await share_put_over_listed();
                break;
        }
    }

    asio::awaitable<void> upload()
    {
        if (model_.songs.size() >= max_songs_) co_return;
        co_await upload_from_file(new_song(any_unit()), "upload_song");
    }

    // The app uploads `song` from a local file of its stored name.
    asio::awaitable<void> upload_from_file(ModelSong song, std::string_view what)
    {
        auto const path = files_.write(file_name(song), song.content);
        ordered_json const args = {{"path", path}, {"memUnit", song.unit}};
        auto const reply = co_await invoke("upload_song", args);
        if (expect_ok(reply, fmt::format("{} '{}' to unit {}", what, file_name(song), song.unit)))
            model_.add_song(std::move(song));
    }

    // A PUT under a name a client may send: one the share lists back is found again under its URL
    // (or, clashing, once under a name of its own); one it cannot is refused and stores nothing.
    asio::awaitable<void> put()
    {
        if (model_.songs.size() >= max_songs_) co_return;
        auto song = new_song(any_unit());
        std::optional<std::string> clash;
        for (auto const& [id, held] : model_.songs)
            if (held.unit == song.unit) clash = held.name.substr(3);
        auto const client = test::client_name([this](std::size_t n) { return below(n); }, song.id, clash);
        song.name = test::record_name_of(client.name);
        auto const bytes = std::span<std::uint8_t const>(song.content);
        song.title = core::build_upload_header(bytes, client.name, {}).record.title;
        auto const url = unit_url(song.unit) + test::client_segment(client.name);
        auto const response = co_await request("PUT", url, body_of(song));
        auto const what = fmt::format("share PUT '{}' into unit {}", client.name, song.unit);
        if (!expect_status(response, client.listable ? 201 : 403, what) || !client.listable) co_return;
        auto const unit = song.unit;
        auto const content = song.content;
        auto const id = song.id;
        auto const normalized = webdav::normalize_url(url);
        put_urls_[normalized] = id;
        model_.add_song(std::move(song));
        // the window's list right after the share's write shows it
        if (depth_ == 0) co_await list_songs(unit);
        // the URL reaches the song its last PUT stored; a namesake stored before goes by another name
        bool const owns_url = put_urls_.at(normalized) == id;
        auto const view = test::PlayerView::of(*player_);
        auto const* stored = view.by_content(unit, content);
        if (!stored) co_return;   // the model's check names it
        auto const file_no = stored->record.file_no;
        auto const href = co_await listed_href(unit_url(unit), file_no, content.size());
        if (!href) {
            fail(fmt::format("{}: the folder does not list the song once", what));
            co_return;
        }
        if (owns_url && *href != normalized) fail(fmt::format("{}: listed as '{}'", what, *href));
        auto const got = co_await look("GET", url);
        auto const got_listed = co_await look("GET", *href);
        if (owns_url && got.body != std::string(content.begin(), content.end()))
            fail(fmt::format("{}: GET of its URL answers {} of {} bytes", what, got.status, got.body.size()));
        if (got_listed.body != std::string(content.begin(), content.end()))
            fail(fmt::format("{}: GET of '{}' answers {}", what, *href, got_listed.status));
    }

    asio::awaitable<void> put_into_playlist()
    {
        auto* playlist = any_playlist();
        if (!playlist || model_.songs.size() >= max_songs_) co_return;
        auto const name = playlist->name;
        // the share stores it under the playlist's name: such songs share one name and title
        auto song = new_song(core::kInternalMemory);
        song.name = "D:\\" + name;
        song.title =
            core::build_upload_header(std::span<std::uint8_t const>(song.content), name, {}).record.title;
        auto const response = co_await request("PUT", playlist_url(name), body_of(song));
        // on a full unit the song may be stored and its entry not written: the answer says which
        bool const stored_only = (full_ || refused_in_place(response.body)) && response.status == 500 &&
                                 response.body.starts_with("加入歌单失败");
        if (!expect_status(response, 201,
                           fmt::format("share PUT '{}' into playlist '{}'", file_name(song), name))) {
            if (stored_only) model_.add_song(std::move(song));
            co_return;
        }
        auto const id = song.id;
        model_.add_song(std::move(song));
        for (auto& held : model_.playlists)
            if (held.name == name) held.songs.push_back(id);
    }

    asio::awaitable<void> delete_song()
    {
        if (auto const song = any_song()) co_await delete_present(*song);
    }
    asio::awaitable<void> delete_present(Present song)
    {
        ordered_json const args = {{"fileNo", song.file_no}, {"memUnit", song.unit}};
        auto const reply = co_await invoke("delete_song", args);
        if (expect_ok(reply, fmt::format("delete_song {} (#{} on unit {})", model_.describe(song.id),
                                         song.file_no, song.unit)))
            model_.delete_song(song.id);
    }

    // A client lists the folder and deletes a song under the name it was listed by: that song goes,
    // whatever was stored meanwhile.
    asio::awaitable<void> share_delete()
    {
        auto const song = any_song();
        if (!song) co_return;
        auto const size = model_.songs.at(song->id).content.size();
        auto const href = co_await listed_href(unit_url(song->unit), song->file_no, size);
        if (!href) {
            fail(fmt::format("the folder of unit {} does not list {} once", song->unit,
                             model_.describe(song->id)));
            co_return;
        }
        auto const response = co_await request("DELETE", *href);
        if (!expect_status(response, 204,
                           fmt::format("share DELETE '{}' ({})", *href, model_.describe(song->id))))
            co_return;
        model_.delete_song(reached_by(*href, song->id));
        if (depth_ == 0) co_await list_songs(song->unit);
    }

    asio::awaitable<void> rename()
    {
        if (auto const song = any_song()) co_await rename_present(*song);
    }
    asio::awaitable<void> rename_present(Present song, std::string_view why = {})
    {
        auto const title = fmt::format("{} {}", kTitles[below(kTitles.size())], ++next_id_);
        ordered_json const args = {{"fileNo", song.file_no}, {"memUnit", song.unit}, {"newTitle", title}};
        auto const reply = co_await invoke("rename_song", args);
        if (expect_ok(reply,
                      fmt::format("rename_song {} (#{} on unit {}) to '{}'{}", model_.describe(song.id),
                                  song.file_no, song.unit, title, why),
                      song.id))
            model_.songs.at(song.id).title = title;
    }

    static std::pair<std::string, ordered_json> batch_command(bool slug, bool all, ordered_json items)
    {
        ordered_json args = ordered_json::object();
        if (!all) args["items"] = std::move(items);
        if (!slug) args["customWords"] = ordered_json::array({"Remix"});
        auto name = fmt::format("batch_{}_{}", slug ? "slug" : "strip", all ? "all_songs" : "songs");
        return {std::move(name), std::move(args)};
    }

    // Applies one outcome to the song the batch was given; false when its title is not one the
    // model gave any song on that unit.
    bool apply_outcome(ordered_json const& outcome, std::optional<int> id)
    {
        auto const written = outcome["success"].get<bool>() && outcome["error"].get<std::string>().empty();
        if (!id) return !written;
        if (written) model_.songs.at(*id).title = outcome["new_title"].get<std::string>();
        return true;
    }

    asio::awaitable<void> batch_selected()
    {
        auto chosen = present_songs();
        std::shuffle(chosen.begin(), chosen.end(), rng_);
        chosen.resize(std::min<std::size_t>(chosen.size(), 1 + below(4)));
        if (chosen.empty()) co_return;
        // now and then the page sends one song twice: the repeat must never write another song
        if (chance(0.3)) chosen.push_back(chosen[below(chosen.size())]);
        auto items = ordered_json::array();
        for (auto const& song : chosen) {
            pinned_.insert(song.id);
            items.push_back({song.file_no, song.unit, model_.songs.at(song.id).title});
        }
        auto const [name, args] = batch_command(chance(0.5), false, items);
        auto const reply = co_await invoke(name, args);
        if (!expect_ok(reply, fmt::format("{} {}", name, items.dump()))) co_return;
        auto const outcomes = ordered_json::parse(reply.value);
        std::set<int> done;
        for (std::size_t i = 0; i < outcomes.size() && i < chosen.size(); ++i) {
            auto const error = outcomes[i]["error"].get<std::string>();
            if (!outcomes[i]["success"].get<bool>() && !expected_refusal(error, chosen[i].id))
                fail(fmt::format("{} failed for {}: {}", name, model_.describe(chosen[i].id),
                                 outcomes[i].dump()));
            if (done.insert(chosen[i].id).second) apply_outcome(outcomes[i], chosen[i].id);
        }
    }

    asio::awaitable<void> batch_all()
    {
        numbers_at_start_.clear();
        for (auto const& song : present_songs(false))
            numbers_at_start_[song.id] = song.file_no;
        auto const [name, args] = batch_command(chance(0.5), true, {});
        auto const reply = co_await invoke(name, args);
        if (!expect_ok(reply, name)) co_return;
        for (auto const& outcome : ordered_json::parse(reply.value)) {
            auto const unit = outcome["mem_unit"].get<core::MemUnit>();
            auto const original = outcome["original"].get<std::string>();
            auto const file_no = outcome["file_no"].get<std::uint32_t>();
            std::optional<int> id;
            for (auto const& [song_id, song] : model_.songs)
                if (song.unit == unit && song.title == original &&
                    (!id || numbers_at_start_[song_id] == file_no))
                    id = song_id;
            if (!outcome["success"].get<bool>() && interludes_ == 0 &&
                !expected_refusal(outcome["error"].get<std::string>(), id))
                fail(fmt::format("{} failed for '{}': {}", name, original, outcome.dump()));
            if (!apply_outcome(outcome, id))
                fail(fmt::format(
                    "{} wrote '{}' over #{} on unit {}, listed as '{}', a title no song of the user "
                    "has by then",
                    name, outcome["new_title"].get<std::string>(), outcome["file_no"].get<std::uint32_t>(),
                    unit, original));
        }
    }

    asio::awaitable<void> create_playlist()
    {
        auto const unit = any_unit();
        // a slash in a name, as in "AC/DC", is the name's: the share lists it escaped
        auto const id = ++next_id_;
        auto const name = chance(0.3) ? fmt::format("AC/DC {}", id) : fmt::format("歌单 {}", id);
        ordered_json const args = {{"name", name}, {"memUnit", unit}};
        auto const reply = co_await invoke("create_playlist", args);
        if (expect_ok(reply, fmt::format("create_playlist '{}' on unit {}", name, unit)))
            model_.playlists.push_back(
                {unit, ordered_json::parse(reply.value).get<std::uint32_t>(), name, {}});
    }

    asio::awaitable<void> add_to_playlist()
    {
        auto const song = any_song();
        auto* playlist = any_playlist();
        if (!song || !playlist) co_return;
        auto const name = playlist->name;
        ordered_json const args = {{"songFileNo", song->file_no},
                                   {"songMemUnit", song->unit},
                                   {"playlistFileNo", playlist->file_no},
                                   {"playlistMemUnit", playlist->unit}};
        auto const reply = co_await invoke("add_song_to_playlist", args);
        auto const what = fmt::format("add_song_to_playlist {} (#{} on unit {}) to '{}'",
                                      model_.describe(song->id), song->file_no, song->unit, name);
        // no entry can name an SD song from 16384 up: the add is refused, as the song's number was
        // when the command took the player
        if (!reply.ok && song->unit == core::kSdCard && reply.value.find("16384") != std::string::npos) {
            note(fmt::format("{} -> refused {}", what, reply.value));
            co_return;
        }
        if (reply.ok && song->unit == core::kSdCard && song->file_no >= 16384 && interludes_ == 0)
            fail(fmt::format("{} was written, though no entry can name that number", what));
        if (!expect_ok(reply, what)) co_return;
        for (auto& held : model_.playlists)
            if (held.name == name) held.songs.push_back(song->id);
    }

    // A page showing a list from before a delete: the number names no song, and a refusal is the
    // right answer. An entry written for it would hold whatever song is stored there next.
    asio::awaitable<void> add_gone_to_playlist()
    {
        auto* playlist = any_playlist();
        if (!playlist) co_return;
        auto const unit = any_unit();
        std::uint32_t unused = 1;
        auto const view =
            test::PlayerView::of(*player_);   // the loop reads into it: it must outlive the loop
        for (auto const& file : view.units[unit])
            unused = std::max(unused, file.record.file_no + 1);
        auto const name = playlist->name;
        ordered_json const args = {{"songFileNo", unused},
                                   {"songMemUnit", unit},
                                   {"playlistFileNo", playlist->file_no},
                                   {"playlistMemUnit", playlist->unit}};
        auto const reply = co_await invoke("add_song_to_playlist", args);
        note(fmt::format("add_song_to_playlist of #{} on unit {}, which holds no song, to '{}' -> {}{}",
                         unused, unit, name, reply.ok ? "" : "error ", reply.value));
        if (!reply.ok) co_return;
        // A command let in before the add took the player may have stored a song under the number:
        // the add then named that song, as the user's page would show it after a refresh.
        for (auto const& song : present_songs(false))
            if (song.unit == unit && song.file_no == unused)
                for (auto& held : model_.playlists)
                    if (held.name == name) held.songs.push_back(song.id);
    }

    asio::awaitable<void> share_remove_from_playlist()
    {
        auto* playlist = any_playlist();
        if (!playlist || playlist->songs.empty()) co_return;
        auto const id = playlist->songs[below(playlist->songs.size())];
        auto const name = playlist->name;
        auto const present = present_songs(false);
        auto const held =
            std::find_if(present.begin(), present.end(), [&](Present const& song) { return song.id == id; });
        if ((depth_ > 0 && pinned_.contains(id)) || held == present.end()) co_return;
        if (depth_ == 0) pinned_.insert(id);
        // the client removes the song under the name the playlist's folder lists it by
        auto const body = body_of(model_.songs.at(id));
        auto const href = co_await listed_href(playlist_url(name), held->file_no, body.size(), false, &body);
        if (!href) {
            fail(fmt::format("playlist '{}' does not list {}", name, model_.describe(id)));
            co_return;
        }
        auto const response = co_await request("DELETE", *href);
        if (!expect_status(response, 204, fmt::format("share DELETE '{}' from playlist '{}'", *href, name)))
            co_return;
        for (auto& kept : model_.playlists)
            if (kept.name == name) std::erase(kept.songs, id);
    }

    // The share stopped: no request through it changes the player, and a new start lists afresh.
    asio::awaitable<void> share_stopped()
    {
        if (depth_ > 0) co_return;
        auto const running = std::exchange(step_running_, false);
        share_stopped_->store(true);
        auto song = new_song(any_unit());
        auto const put = co_await request("PUT", unit_url(song.unit) + test::client_segment(file_name(song)),
                                          body_of(song));
        expect_status(put, 503, fmt::format("share PUT '{}' after the stop", file_name(song)));
        if (!model_.songs.empty()) {
            auto const& held =
                std::next(model_.songs.begin(), static_cast<std::ptrdiff_t>(below(model_.songs.size())))
                    ->second;
            auto const url = unit_url(held.unit) + test::client_segment(held.name.substr(3));
            auto const gone = co_await request("DELETE", url);
            expect_status(gone, 503, fmt::format("share DELETE '{}' after the stop", held.name.substr(3)));
        }
        step_running_ = running;
        share_stopped_ = std::make_shared<std::atomic<bool>>(false);
        co_await restart_share();
    }

    // The user stops the share and starts it again, with the app's commands.
    asio::awaitable<void> restart_share()
    {
        auto const stopped = co_await invoke("stop_webdav", ordered_json::object());
        auto const started = co_await invoke("start_webdav", ordered_json::object());
        note(fmt::format("stop_webdav -> {}, start_webdav -> {}", stopped.value, started.value));
        if (!stopped.ok || !started.ok)
            fail(fmt::format("the share's stop and start answered {} and {}", stopped.value, started.value));
    }

    // What the page shows of a unit: the list as list_songs answered it, each entry with the song the
    // player held under that number then. Later steps act on it, however stale it has become.
    struct Shown {
        ordered_json entry;
        std::optional<int> id;
    };
    asio::awaitable<void> list_songs(core::MemUnit unit)
    {
        ordered_json const args = {{"memUnit", unit}};
        auto const reply = co_await invoke("list_songs", args);
        note(fmt::format("list_songs of unit {} -> {}", unit, reply.ok ? "" : reply.value));
        if (!reply.ok) {
            fail(fmt::format("list_songs of unit {} failed: {}", unit, reply.value));
            co_return;
        }
        // the list answers the player as it is when it answers, whatever was cached before
        auto const view = test::PlayerView::of(*player_);
        std::set<std::uint32_t> held;
        for (auto const& file : view.units[unit])
            if (file.record.type == core::kTypeMpg3) held.insert(file.record.file_no);
        std::set<std::uint32_t> listed;
        auto& shown = page_[unit];
        shown.clear();
        for (auto const& entry : ordered_json::parse(reply.value)) {
            auto const file_no = entry["file_no"].get<std::uint32_t>();
            listed.insert(file_no);
            std::optional<int> id;
            for (auto const& song : present_songs(false))
                if (song.unit == unit && song.file_no == file_no) id = song.id;
            shown.push_back({entry, id});
        }
        if (listed != held)
            fail(fmt::format("list_songs of unit {} answered numbers [{}], the player holds [{}]", unit,
                             fmt::join(listed, ", "), fmt::join(held, ", ")));
    }
    static ordered_json listed_of(ordered_json const& entry)
    {
        return {{"name", entry["name"]}, {"title", entry["title"]}, {"size", entry["size"]}};
    }
    std::optional<Shown> any_shown()
    {
        auto const unit = any_unit();
        if (page_[unit].empty()) return std::nullopt;
        return page_[unit][below(page_[unit].size())];
    }
    // The song reads as the entry listed it (stored name, title and size): nothing the page showed
    // tells it from the song listed, so a command given the entry rightly takes it.
    bool reads_as_listed(ordered_json const& entry, int id) const
    {
        auto const& song = model_.songs.at(id);
        return entry["name"].get<std::string>() == song.name &&
               entry["title"].get<std::string>() == song.title &&
               entry["size"].get<std::uint64_t>() == song.content.size();
    }
    bool present(int id) const
    {
        auto const songs = present_songs(false);
        return std::any_of(songs.begin(), songs.end(), [&](Present const& song) { return song.id == id; });
    }
    // A refusal of a song still as the page listed it, or a change of another, is a fault.
    void check_listed_answer(Reply const& reply, Shown const& shown, std::string const& what)
    {
        auto const unit = shown.entry["mem_unit"].get<core::MemUnit>();
        auto const file_no = shown.entry["file_no"].get<std::uint32_t>();
        if (reply.ok || reply.value.find("已变更") == std::string::npos) return;
        if (!shown.id || !present(*shown.id) || pinned_.contains(*shown.id)) return;
        for (auto const& song : present_songs(false))
            if (song.id == *shown.id && song.unit == unit && song.file_no == file_no &&
                model_.songs.at(song.id).title == shown.entry["title"].get<std::string>() && interludes_ == 0)
                fail(fmt::format("{} refused a song still as listed: {}", what, reply.value));
    }

    asio::awaitable<void> delete_listed()
    {
        auto const shown = any_shown();
        if (!shown || (shown->id && pinned_.contains(*shown->id))) co_return;
        if (depth_ == 0 && shown->id) pinned_.insert(*shown->id);
        auto const& entry = shown->entry;
        ordered_json const args = {
            {"fileNo", entry["file_no"]}, {"memUnit", entry["mem_unit"]}, {"listed", listed_of(entry)}};
        auto const what =
            fmt::format("delete_song of the listed '{}' (#{} on unit {})", entry["title"].get<std::string>(),
                        entry["file_no"].get<std::uint32_t>(), entry["mem_unit"].get<int>());
        auto const reply = co_await invoke("delete_song", args);
        note(fmt::format("{} -> {}{}", what, reply.ok ? "" : "error ", reply.value));
        check_listed_answer(reply, *shown, what);
        if (!reply.ok) {
            if (reply.value.find("已变更") == std::string::npos && !refused_for_room(reply.value))
                fail(fmt::format("{} failed: {}", what, reply.value));
            co_return;
        }
        // the song the page listed is the one gone, or one that reads as it did; any other gone is
        // the model's to name
        if (shown->id && model_.songs.contains(*shown->id) && !present(*shown->id)) {
            model_.delete_song(*shown->id);
            co_return;
        }
        auto const unit = entry["mem_unit"].get<core::MemUnit>();
        for (auto const& [id, song] : model_.songs)
            if (song.unit == unit && reads_as_listed(entry, id) && !present(id)) {
                model_.delete_song(id);
                co_return;
            }
        if (!shown->id || model_.songs.contains(*shown->id))
            fail(fmt::format("{} answered success, but the listed song is still there", what));
    }

    asio::awaitable<void> rename_listed()
    {
        auto const shown = any_shown();
        if (!shown || !shown->id || pinned_.contains(*shown->id) || !model_.songs.contains(*shown->id))
            co_return;
        if (depth_ == 0) pinned_.insert(*shown->id);
        auto const& entry = shown->entry;
        auto const title = fmt::format("{} {}", kTitles[below(kTitles.size())], ++next_id_);
        ordered_json const args = {{"fileNo", entry["file_no"]},
                                   {"memUnit", entry["mem_unit"]},
                                   {"newTitle", title},
                                   {"listed", listed_of(entry)}};
        auto const what = fmt::format(
            "rename_song of the listed '{}' (#{} on unit {}) to '{}'", entry["title"].get<std::string>(),
            entry["file_no"].get<std::uint32_t>(), entry["mem_unit"].get<int>(), title);
        auto const reply = co_await invoke("rename_song", args);
        note(fmt::format("{} -> {}{}", what, reply.ok ? "" : "error ", reply.value));
        check_listed_answer(reply, *shown, what);
        if (reply.ok) {
            model_.songs.at(*shown->id).title = title;
            co_return;
        }
        bool const expected =
            reply.value.find("已变更") != std::string::npos || expected_refusal(reply.value, shown->id);
        if (!expected) fail(fmt::format("{} failed: {}", what, reply.value));
    }

    // The window's batch delete of a run of neighbouring songs, as the page listed them: past 200 of
    // them, the songs behind must stay in sight.
    asio::awaitable<void> delete_run()
    {
        auto const unit = any_unit();
        co_await list_songs(unit);
        auto const& shown = page_[unit];
        if (shown.empty()) co_return;
        auto const length = std::min(shown.size(), 20 + below(240));
        auto const first = below(shown.size() - length + 1);
        auto songs = ordered_json::array();
        std::vector<std::optional<int>> ids;
        for (std::size_t i = first; i < first + length; ++i) {
            auto const& entry = shown[i].entry;
            songs.push_back({{"fileNo", entry["file_no"]},
                             {"memUnit", unit},
                             {"name", entry["name"]},
                             {"title", entry["title"]},
                             {"size", entry["size"]}});
            ids.push_back(shown[i].id);
            if (shown[i].id) pinned_.insert(*shown[i].id);
        }
        ordered_json const args = {{"songs", songs}};
        auto const reply = co_await invoke("delete_song", args);
        auto const what = fmt::format("delete_song of {} listed neighbours on unit {}", length, unit);
        if (!expect_ok(reply, what)) co_return;
        auto const outcomes = ordered_json::parse(reply.value);
        for (std::size_t i = 0; i < outcomes.size() && i < ids.size(); ++i) {
            auto const error = outcomes[i]["error"].get<std::string>();
            if (outcomes[i]["success"].get<bool>()) {
                if (ids[i] && model_.songs.contains(*ids[i])) model_.delete_song(*ids[i]);
            } else if (!refused_for_room(error)) {
                fail(fmt::format("{}: #{} failed: {}", what, outcomes[i]["file_no"].get<std::uint32_t>(),
                                 error));
            }
        }
        co_await list_songs(unit);
    }

    // The user deletes a rule's playlist through the share and makes another in its place, which may
    // take its number: the rule's songs must not go into the new one.
    asio::awaitable<void> replace_rule_playlist()
    {
        auto const unit = any_unit();
        if (!rule_playlist_[unit]) co_return;
        auto const old_name = *rule_playlist_[unit];
        auto const gone = co_await request("DELETE", playlist_url(old_name));
        if (!expect_status(gone, 204, fmt::format("share DELETE of the rule's playlist '{}'", old_name)))
            co_return;
        rule_playlist_[unit].reset();
        std::erase_if(model_.playlists, [&](ModelPlaylist const& held) { return held.name == old_name; });
        auto const name = fmt::format("{} 新", old_name);
        ordered_json const args = {{"name", name}, {"memUnit", unit}};
        auto const reply = co_await invoke("create_playlist", args);
        if (expect_ok(reply, fmt::format("create_playlist '{}' on unit {}", name, unit)))
            model_.playlists.push_back(
                {unit, ordered_json::parse(reply.value).get<std::uint32_t>(), name, {}});
    }

    // A new file in a unit's synced folder, or one taken out: nothing reaches the player.
    void add_local()
    {
        auto const unit = any_unit();
        auto song = new_song(unit);
        auto const name = file_name(song);
        files_.write(fs::path(fmt::format("sync{}", unit)) / name, song.content);
        local_[unit].emplace(name, std::move(song));
        note(fmt::format("local file '{}' into the folder of unit {}", name, unit));
    }
    void drop_local()
    {
        auto const unit = any_unit();
        if (local_[unit].empty()) return;
        auto const victim =
            std::next(local_[unit].begin(), static_cast<std::ptrdiff_t>(below(local_[unit].size())));
        fs::remove(folder(unit) / victim->first);
        note(fmt::format("local file '{}' out of the folder of unit {}", victim->first, unit));
        local_[unit].erase(victim);
    }

    asio::awaitable<void> run_sync()
    {
        auto const unit = any_unit();
        auto const rules = co_await invoke("list_sync_rules", ordered_json::object());
        std::string rule_id;
        for (auto const& rule : ordered_json::parse(rules.value))
            if (rule["mem_unit"] == unit) rule_id = rule["id"].get<std::string>();
        ordered_json const args = {{"ruleId", rule_id}};
        sync_running_ = true;
        auto const reply = co_await invoke("run_sync", args);
        sync_running_ = false;
        if (!expect_ok(reply, fmt::format("run_sync of unit {}", unit))) co_return;
        auto const answer = ordered_json::parse(reply.value);
        // The run may delete the songs of its unit that the folder lacks, also those stored
        // meanwhile before it listed the unit; it names each. Of songs sharing a name, the one
        // the player no longer holds is the one it deleted.
        std::set<int> unlisted;
        for (auto const& [id, song] : model_.songs)
            if (song.unit == unit && !local_[unit].contains(file_name(song))) unlisted.insert(id);
        auto const still_held = present_songs(false);
        for (auto const& reported : answer["deleted"]) {
            auto const name = reported.get<std::string>();
            std::optional<int> gone;
            for (auto const id : unlisted) {
                if (!model_.songs.contains(id) || file_name(model_.songs.at(id)) != name) continue;
                bool const held = std::any_of(still_held.begin(), still_held.end(),
                                              [&](Present const& song) { return song.id == id; });
                if (!gone || !held) gone = id;
                if (!held) break;
            }
            if (gone) model_.delete_song(*gone);
        }
        for (auto const& name : answer["added"]) {
            auto const local = local_[unit].find(name.get<std::string>());
            if (local == local_[unit].end()) {
                fail(fmt::format("run_sync added '{}', a file its folder does not hold",
                                 name.get<std::string>()));
                continue;
            }
            auto const id = local->second.id;
            model_.add_song(local->second);
            // the rule's own playlist takes it, while the playlist the rule was made for is there and
            // an entry can name the song's number
            auto const view = test::PlayerView::of(*player_);
            auto const* stored = view.by_content(unit, local->second.content);
            if (stored && unit == core::kSdCard && stored->record.file_no >= 16384) continue;
            if (append_refused(answer, name.get<std::string>())) continue;
            for (auto& held : model_.playlists)
                if (rule_playlist_[unit] && held.name == *rule_playlist_[unit]) held.songs.push_back(id);
        }
        auto errors = answer["errors"].get<std::vector<std::string>>();
        std::erase_if(errors,
                      [](std::string const& error) { return error.find("16384") != std::string::npos; });
        // once the rule's playlist is gone, its songs are stored and the run says they were not added
        if (!rule_playlist_[unit])
            std::erase_if(errors,
                          [](std::string const& error) { return error.ends_with("歌曲已上传但未加入歌单"); });
        // over a folder with no file the run deletes nothing, and says so when the unit held songs
        if (local_[unit].empty()) {
            if (!answer["deleted"].empty())
                fail(fmt::format("run_sync of unit {} deleted {} for an empty folder", unit,
                                 answer["deleted"].dump()));
            std::erase(errors, "同步目录中没有歌曲，未删除任何歌曲: " + folder(unit).string());
        }
        std::erase_if(errors, [&](std::string const& error) { return refused_for_room(error); });
        if (!errors.empty() && interludes_ == 0)
            fail(fmt::format("run_sync of unit {} with nothing else running: {}", unit,
                             ordered_json(errors).dump()));
    }

    // The page lists a playlist; a share client deletes it and makes another, which may take its
    // number; the page then adds a song to the playlist it listed. Nothing may land in the new one.
    asio::awaitable<void> add_to_replaced_playlist()
    {
        if (depth_ > 0) co_return;
        auto const* chosen = any_playlist();
        if (!chosen || rule_playlist_[chosen->unit] == chosen->name) co_return;
        auto const listed = *chosen;
        auto const song = any_song();
        if (!song) co_return;
        auto const gone = co_await request("DELETE", playlist_url(listed.name));
        if (!expect_status(gone, 204, fmt::format("share DELETE of playlist '{}'", listed.name))) co_return;
        std::erase_if(model_.playlists, [&](ModelPlaylist const& held) { return held.name == listed.name; });
        auto const name = fmt::format("歌单 {}", ++next_id_);
        auto const made = co_await request("MKCOL", playlist_url(name));
        note(fmt::format("share MKCOL '{}' after deleting '{}' (#{} on unit {}) -> {}", name, listed.name,
                         listed.file_no, listed.unit, made.status));
        if (made.status == 201) {
            auto const view = test::PlayerView::of(*player_);
            for (core::MemUnit unit : {core::kInternalMemory, core::kSdCard})
                for (auto const& file : view.units[unit])
                    if (file.record.type == core::kTypePls && file.record.title == name)
                        model_.playlists.push_back({unit, file.record.file_no, name, {}});
        } else if (!refused_for_room(made.body)) {
            fail(fmt::format("share MKCOL '{}' answered {} {}", name, made.status, made.body));
        }
        ordered_json const args = {{"songFileNo", song->file_no},
                                   {"songMemUnit", song->unit},
                                   {"playlistFileNo", listed.file_no},
                                   {"playlistMemUnit", listed.unit},
                                   {"listedPlaylist", {{"name", listed.name}}}};
        auto const reply = co_await invoke("add_song_to_playlist", args);
        auto const what = fmt::format("add_song_to_playlist {} to the listed '{}' (#{} on unit {})",
                                      model_.describe(song->id), listed.name, listed.file_no, listed.unit);
        note(fmt::format("{} -> {}{}", what, reply.ok ? "" : "error ", reply.value));
        if (reply.ok)
            fail(fmt::format("{} answered success, though the playlist is gone", what));
        else if (reply.value.find("这个歌单已变更") == std::string::npos)
            fail(fmt::format("{} failed for another reason: {}", what, reply.value));
    }

    // The page adds some of the songs it listed, one perhaps twice, to a playlist in one command:
    // each song still as listed goes in once, in the order given; any other is refused with why.
    asio::awaitable<void> batch_add_listed()
    {
        auto* playlist = any_playlist();
        if (!playlist) co_return;
        auto const name = playlist->name;
        auto const listed_playlist = ordered_json{{"name", name}};
        std::vector<Shown> chosen;
        for (auto count = 1 + below(5); count > 0; --count)
            if (auto shown = any_shown()) chosen.push_back(*shown);
        if (chosen.empty()) co_return;
        if (chance(0.3)) chosen.push_back(chosen.front());
        auto songs = ordered_json::array();
        for (auto const& shown : chosen) {
            if (shown.id && depth_ == 0) pinned_.insert(*shown.id);
            auto item = listed_of(shown.entry);
            item["fileNo"] = shown.entry["file_no"];
            item["memUnit"] = shown.entry["mem_unit"];
            songs.push_back(item);
        }
        ordered_json const args = {{"songs", songs},
                                   {"playlistFileNo", playlist->file_no},
                                   {"playlistMemUnit", playlist->unit},
                                   {"listedPlaylist", listed_playlist}};
        auto const reply = co_await invoke("add_song_to_playlist", args);
        auto const what = fmt::format("add_song_to_playlist of {} listed songs to '{}'", chosen.size(), name);
        note(fmt::format("{} -> {}", what, reply.value));
        if (!reply.ok) {
            fail(fmt::format("{} failed: {}", what, reply.value));
            co_return;
        }
        auto const answer = ordered_json::parse(reply.value);
        if (answer.size() != chosen.size()) {
            fail(fmt::format("{} answered {} outcomes", what, answer.size()));
            co_return;
        }
        std::set<std::pair<core::MemUnit, std::uint32_t>> added;
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            auto const& entry = chosen[i].entry;
            auto const unit = entry["mem_unit"].get<core::MemUnit>();
            auto const file_no = entry["file_no"].get<std::uint32_t>();
            auto const& outcome = answer[i];
            auto const error = outcome["error"].get<std::string>();
            auto const song =
                fmt::format("'{}' (#{} on unit {})", entry["title"].get<std::string>(), file_no, unit);
            if (!outcome["success"].get<bool>()) {
                Reply const refused{false, error};
                check_listed_answer(refused, chosen[i], fmt::format("{}: {}", what, song));
                bool const explained = error.find("这首歌曲已变更") != std::string::npos ||
                                       error.find("16384") != std::string::npos || refused_for_room(error);
                if (!explained) fail(fmt::format("{}: {} refused: {}", what, song, error));
                continue;
            }
            if (!added.insert({unit, file_no}).second) continue;
            // what the number holds now is what went in: the song listed there, or one that reads as
            // it did
            std::optional<int> held;
            for (auto const& present : present_songs(false))
                if (present.unit == unit && present.file_no == file_no) held = present.id;
            if (!held || (held != chosen[i].id && !reads_as_listed(entry, *held))) {
                fail(fmt::format("{}: {} answered success, but the number holds another song", what, song));
                continue;
            }
            for (auto& kept : model_.playlists)
                if (kept.name == name) kept.songs.push_back(*held);
        }
    }

    // a vector, not an array: g++ 12 cannot keep an array in a coroutine's frame
    std::vector<std::vector<sim::StoredFile>> held_files() const
    {
        return {player_->files(core::kInternalMemory), player_->files(core::kSdCard)};
    }

    // Every name the unit's folder lists answers the song it was listed for, as the player holds it.
    asio::awaitable<void> check_listed_names(core::MemUnit unit, std::string const& after)
    {
        auto const listing = co_await look("PROPFIND", unit_url(unit));
        auto const view = test::PlayerView::of(*player_);
        for (auto const& file : test::listed_files(listing.body)) {
            auto const* held = view.by_number(unit, file.file_no, core::kTypeMpg3);
            auto const got = co_await look("GET", file.href);
            if (!held || got.status != 200 ||
                got.body != std::string(held->content.begin(), held->content.end()))
                fail(fmt::format("after {}: '{}', listed for #{}, answers {} with {} bytes", after, file.href,
                                 file.file_no, got.status, got.body.size()));
        }
    }

    // A client sends a request again after it succeeded, as clients do when an answer is slow: a
    // GET answers the same song again, a DELETE finds nothing and changes nothing.
    asio::awaitable<void> share_repeat()
    {
        auto const song = any_song();
        if (!song) co_return;
        auto const& held = model_.songs.at(song->id);
        auto const body = body_of(held);
        auto const href = co_await listed_href(unit_url(song->unit), song->file_no, held.content.size());
        if (!href) {
            fail(fmt::format("the folder of unit {} does not list {} once", song->unit,
                             model_.describe(song->id)));
            co_return;
        }
        auto const what = [&](std::string_view method) {
            return fmt::format("share {} '{}' ({}) repeated", method, *href, model_.describe(song->id));
        };
        if (chance(0.5)) {
            auto const first = co_await request("GET", *href);
            auto const again = co_await look("GET", *href);
            auto const reached = body_of(model_.songs.at(reached_by(*href, song->id)));
            for (auto const* got : {&first, &again})
                if (got->status != 200 || got->body != reached)
                    fail(fmt::format("{} answers {} with {} bytes", what("GET"), got->status,
                                     got->body.size()));
            co_return;
        }
        // another writer stores a song of the same name, before the client's DELETE or between it
        // and its repeat: the client has not listed it, so its names never reach it (a listing made
        // meanwhile would hand the name on, and no share can tell its clients apart)
        auto const namesake = below(3);
        if (namesake == 1) co_await upload_namesake(model_.songs.at(song->id));
        auto const removed = co_await request("DELETE", *href);
        if (!expect_status(removed, 204,
                           fmt::format("share DELETE '{}' ({})", *href, model_.describe(song->id))))
            co_return;
        if (namesake == 2) {
            auto const running = std::exchange(step_running_, false);
            co_await upload_namesake(model_.songs.at(song->id));
            step_running_ = running;
        }
        model_.delete_song(reached_by(*href, song->id));
        auto const before = held_files();
        expect_status(co_await look("DELETE", *href), 404, what("DELETE"));
        expect_status(co_await look("GET", *href), 404, fmt::format("share GET of the deleted '{}'", *href));
        if (held_files() != before) fail(fmt::format("{} changed the player", what("DELETE")));
    }

    // The app uploads a new song under the stored name of `of`.
    asio::awaitable<void> upload_namesake(ModelSong of)
    {
        if (model_.songs.size() >= max_songs_) co_return;
        auto song = new_song(of.unit);
        song.name = of.name;
        auto const name = file_name(song);
        // only a name a local file can go by
        if (song.name != "D:\\" + name || name.find('/') != std::string::npos) co_return;
        song.title =
            core::build_upload_header(std::span<std::uint8_t const>(song.content), name, {}).record.title;
        co_await upload_from_file(std::move(song), "upload_song of a namesake");
    }

    // A song stored under a name that reads like a mark the share gives a clashing name, "x (2).mp3",
    // beside its plain namesake: every name listed still answers its own song.
    asio::awaitable<void> share_put_mark_like()
    {
        auto const beside = any_song();
        if (!beside || model_.songs.size() >= max_songs_) co_return;
        auto song = new_song(beside->unit);
        auto const plain = file_name(model_.songs.at(beside->id));
        auto const dot = plain.rfind('.');
        auto const number = chance(0.5) ? beside->file_no : static_cast<std::uint32_t>(2 + below(3));
        // a song put into a playlist goes by the playlist's name, which may have no extension
        auto const name = dot == std::string::npos || dot == 0
                              ? fmt::format("{} ({})", plain, number)
                              : fmt::format("{} ({}){}", plain.substr(0, dot), number, plain.substr(dot));
        if (!core::field_keeps_whole(test::record_name_of(name))) co_return;
        song.name = test::record_name_of(name);
        song.title =
            core::build_upload_header(std::span<std::uint8_t const>(song.content), name, {}).record.title;
        auto const unit = song.unit;
        auto const response =
            co_await request("PUT", unit_url(unit) + test::client_segment(name), body_of(song));
        if (!expect_status(response, 201, fmt::format("share PUT '{}' beside '{}'", name, plain))) co_return;
        put_urls_[webdav::normalize_url(unit_url(unit) + test::client_segment(name))] = song.id;
        model_.add_song(std::move(song));
        co_await check_listed_names(unit, fmt::format("the PUT of '{}'", name));
    }

    // A client lists a folder, then a song is renamed (on a unit that cannot rewrite a record in
    // place, stored again under a new number), then the client deletes by the name it listed: the
    // song it listed goes, never another.
    asio::awaitable<void> share_delete_after_rename()
    {
        auto const song = any_song();
        if (!song) co_return;
        auto const href = co_await listed_href(unit_url(song->unit), song->file_no,
                                               model_.songs.at(song->id).content.size());
        if (!href) {
            fail(fmt::format("the folder of unit {} does not list {} once", song->unit,
                             model_.describe(song->id)));
            co_return;
        }
        // the song itself, or another of its unit
        auto renamed = std::optional<Present>(*song);
        if (chance(0.5)) {
            auto others = present_songs();
            std::erase_if(others, [&](Present const& other) { return other.unit != song->unit; });
            renamed = others.empty() ? std::nullopt : std::optional<Present>(others[below(others.size())]);
        }
        if (renamed) {
            pinned_.insert(renamed->id);
            co_await rename_present(*renamed, fmt::format(" after the client listed '{}'", *href));
        }
        auto const response = co_await request("DELETE", *href);
        if (!expect_status(response, 204,
                           fmt::format("share DELETE '{}' ({})", *href, model_.describe(song->id))))
            co_return;
        model_.delete_song(reached_by(*href, song->id));
    }

    // A request a client may send under a name no client can be handed back: escapes that are not
    // UTF-8 (a Latin-1 client's), and names read as the folder itself or its parent.
    struct OddRequest {
        std::string method;
        std::string url;
        std::uint16_t status = 0;
    };
    OddRequest odd_request(core::MemUnit unit)
    {
        std::vector<OddRequest> odd;
        odd.push_back({"PUT", unit_url(unit) + fmt::format("Caf%E9%20{}.mp3", ++next_id_), 400});
        odd.push_back({"PUT", unit_url(unit) + ".", 403});
        odd.push_back({"PUT", unit_url(unit) + "%2E%2E", 403});
        odd.push_back({"MKCOL", fmt::format("/{}/%2E%2E/", webdav::kPlaylistsName), 403});
        odd.push_back({"MKCOL", fmt::format("/{}/./", webdav::kPlaylistsName), 403});
        // a song's own name as a Latin-1 client escapes it
        if (auto const song = any_song())
            if (auto const latin = test::latin1_segment(file_name(model_.songs.at(song->id))))
                for (std::string const method : {"GET", "DELETE", "PROPFIND"})
                    odd.push_back({method, unit_url(song->unit) + *latin, 400});
        return odd[below(odd.size())];
    }

    // Each such request is refused and changes nothing; so is a playlist named "", "." or "..".
    asio::awaitable<void> share_odd_names()
    {
        auto const unit = any_unit();
        auto const chosen = odd_request(unit);
        auto const before = held_files();
        auto const body = chosen.method == "PUT" ? body_of(new_song(unit)) : std::string();
        auto const running = std::exchange(step_running_, false);
        auto const response = co_await request(chosen.method, chosen.url, body);
        step_running_ = running;
        expect_status(response, chosen.status, fmt::format("share {} '{}'", chosen.method, chosen.url));
        auto const name = folder_name(below(3));
        ordered_json const args = {{"name", name}, {"memUnit", unit}};
        auto const made = co_await invoke("create_playlist", args);
        note(fmt::format("create_playlist '{}' -> {}{}", name, made.ok ? "" : "error ", made.value));
        if (made.ok) fail(fmt::format("create_playlist '{}' was written", name));
        if (held_files() != before)
            fail(fmt::format("the refused share {} '{}' changed the player", chosen.method, chosen.url));
    }
    static std::string folder_name(std::size_t which) { return which == 0 ? "" : std::string(which, '.'); }

    // A name a unit's folder listed, with the song the player held under its number then.
    struct ListedName {
        std::string href;
        std::optional<int> id;
    };
    asio::awaitable<std::vector<ListedName>> list_names(core::MemUnit unit)
    {
        auto const listing = co_await look("PROPFIND", unit_url(unit));
        auto const view = test::PlayerView::of(*player_);
        std::vector<ListedName> names;
        for (auto const& file : test::listed_files(listing.body)) {
            auto const* held = view.by_number(unit, file.file_no, core::kTypeMpg3);
            auto const* song = held ? model_.song_on(unit, held->content) : nullptr;
            names.push_back({file.href, song ? std::optional<int>(song->id) : std::nullopt});
        }
        co_return names;
    }
    // The song a request by a listed name reaches: the one a share PUT stored under that URL since,
    // or the one listed.
    int reached_by(std::string const& href, int listed) const
    {
        auto const put = put_urls_.find(webdav::normalize_url(href));
        return put == put_urls_.end() ? listed : put->second;
    }
    bool held_now(int id) const { return model_.songs.contains(id) && present(id); }

    // Every name listed answers the song it was listed for while the player holds it, and 404 once
    // it is gone.
    // Each name whose song is gone is asked, and a few of the others: a folder may list hundreds.
    asio::awaitable<void> check_names(std::vector<ListedName> const& names, std::string const& after)
    {
        std::vector<ListedName> asked;
        std::vector<ListedName> held_ones;
        for (auto const& listed : names)
            if (listed.id) (held_now(*listed.id) ? held_ones : asked).push_back(listed);
        std::shuffle(held_ones.begin(), held_ones.end(), rng_);
        held_ones.resize(std::min<std::size_t>(held_ones.size(), 8));
        asked.insert(asked.end(), held_ones.begin(), held_ones.end());
        for (auto const& listed : asked) {
            auto const got = co_await look("GET", listed.href);
            bool const held = held_now(*listed.id);
            if (held ? got.status != 200 || got.body != body_of(model_.songs.at(*listed.id))
                     : got.status != 404)
                fail(fmt::format("after {}: '{}', listed for {}, answers {} with {} bytes", after,
                                 listed.href, model_.describe(*listed.id), got.status, got.body.size()));
        }
    }

    // A request by a listed name: it reaches the song listed while the player holds it; once the
    // song is gone it answers 404 and changes nothing.
    asio::awaitable<void> request_listed(ListedName listed, std::string const& after)
    {
        static constexpr std::array<std::string_view, 4> kMethods = {"GET", "HEAD", "PROPFIND", "DELETE"};
        std::string const method(kMethods[below(kMethods.size())]);
        auto const what = fmt::format("share {} '{}' ({}) after {}", method, listed.href,
                                      model_.describe(*listed.id), after);
        auto const before = held_files();
        bool const held = held_now(*listed.id);
        auto const response = co_await request(method, listed.href, {}, "0");
        if (!held) {
            expect_gone(response, what);
            if (held_files() != before) fail(fmt::format("{} changed the player", what));
            co_return;
        }
        auto const& song = model_.songs.at(*listed.id);
        if (method == "DELETE") {
            if (expect_status(response, 204, what)) model_.delete_song(*listed.id);
            co_return;
        }
        expect_status(response, method == "PROPFIND" ? 207 : 200, what);
        auto const files = test::listed_files(response.body);
        bool const right = method == "GET"        ? response.body == body_of(song)
                           : method == "PROPFIND" ? files.size() == 1 && files[0].size == song.content.size()
                                                  : true;
        if (!right) fail(fmt::format("{} answered another song: {}", what, response.body.substr(0, 300)));
    }

    // A client lists a unit's folder; the app then deletes a listed song and stores another under
    // its name or number, or renames it; the client asks by the name it listed.
    asio::awaitable<void> share_name_after_other_writer()
    {
        if (depth_ > 0) co_return;
        auto const running = std::exchange(step_running_, false);
        auto const unit = any_unit();
        auto const names = co_await list_names(unit);
        std::vector<Present> listed;
        for (auto const& song : present_songs(false))
            for (auto const& name : names)
                if (name.id == song.id) listed.push_back(song);
        if (!listed.empty()) {
            auto const target = listed[below(listed.size())];
            auto const kept = model_.songs.at(target.id);
            auto const change = below(4);
            if (change == 3) {
                co_await rename_present(target, " after a client listed its folder");
            } else {
                co_await delete_present(target);
                if (change == 0) co_await upload_namesake(kept);
                // a new song, or a renamed one's copy, may take the freed number
                if (change == 1 && model_.songs.size() < max_songs_)
                    co_await upload_from_file(new_song(unit), "upload_song");
                if (change == 2) {
                    auto others = present_songs(false);
                    std::erase_if(others, [&](Present const& other) { return other.unit != unit; });
                    if (!others.empty()) co_await rename_present(others[below(others.size())]);
                }
            }
            auto const by_name = std::find_if(names.begin(), names.end(),
                                              [&](ListedName const& name) { return name.id == target.id; });
            co_await request_listed(*by_name, "another writer's change");
            co_await check_names(names, "another writer's change");
        }
        step_running_ = running;
    }

    // Every folder but the unit's: enough playlists that a share holding a fixed count of folders
    // in mind forgets the unit's.
    asio::awaitable<void> list_other_folders(core::MemUnit unit)
    {
        std::vector<std::string> folders = {"/", fmt::format("/{}/", webdav::kSongsName),
                                            unit_url(unit == 0 ? core::kSdCard : core::kInternalMemory),
                                            fmt::format("/{}/{}/", webdav::kSongsName, webdav::kAllSongsName),
                                            fmt::format("/{}/", webdav::kPlaylistsName)};
        for (auto const& playlist : model_.playlists)
            folders.push_back(playlist_url(playlist.name));
        for (auto const& folder : folders)
            co_await look("PROPFIND", folder);
        note(fmt::format("a client lists {} other folders", folders.size()));
    }

    // A client deletes a song by its listed name and, its answer lost, sends the DELETE again after
    // listing every other folder, or after the share was stopped and started, while the app stored
    // a song under the same name: the repeat finds nothing and changes nothing.
    asio::awaitable<void> share_retry_after_other_folders()
    {
        if (depth_ > 0) co_return;
        auto const song = any_song();
        if (!song) co_return;
        auto const kept = model_.songs.at(song->id);
        auto const href = co_await listed_href(unit_url(song->unit), song->file_no, kept.content.size());
        if (!href) {
            fail(fmt::format("the folder of unit {} does not list {} once", song->unit,
                             model_.describe(song->id)));
            co_return;
        }
        auto const removed = co_await request("DELETE", *href);
        if (!expect_status(removed, 204,
                           fmt::format("share DELETE '{}' ({})", *href, model_.describe(song->id))))
            co_return;
        model_.delete_song(reached_by(*href, song->id));
        auto const running = std::exchange(step_running_, false);
        if (chance(0.7)) co_await upload_namesake(kept);
        // a stop of the share waits up to a second for its thread: a restart in one retry of four
        auto const meanwhile = below(8);
        if (meanwhile != 0) co_await list_other_folders(song->unit);
        if (meanwhile < 2) co_await restart_share();
        auto const what = fmt::format("share DELETE '{}' ({}) sent again", *href, model_.describe(song->id));
        auto const before = held_files();
        expect_gone(co_await look("DELETE", *href), what);
        expect_gone(co_await look("GET", *href), fmt::format("share GET of the deleted '{}'", *href));
        if (held_files() != before) fail(fmt::format("{} changed the player", what));
        step_running_ = running;
    }

    // A client saves over a listed song: the share keeps the old one under a marked name, and the
    // URL it answered 201 for reaches the new one, also in the folder's next listing, until the
    // client deletes it there.
    asio::awaitable<void> share_put_over_listed()
    {
        if (depth_ > 0 || model_.songs.size() >= max_songs_) co_return;
        auto const listed = any_song();
        if (!listed) co_return;
        auto const old_song = model_.songs.at(listed->id);
        auto const name = file_name(old_song);
        auto const url = webdav::normalize_url(unit_url(listed->unit) + test::client_segment(name));
        auto const href =
            co_await listed_href(unit_url(listed->unit), listed->file_no, old_song.content.size());
        if (href != url) co_return;   // only a song listed by its own name
        auto const running = std::exchange(step_running_, false);
        auto song = new_song(listed->unit);
        song.name = old_song.name;
        song.title =
            core::build_upload_header(std::span<std::uint8_t const>(song.content), name, {}).record.title;
        auto const body = body_of(song);
        auto const id = song.id;
        auto const what = fmt::format("share PUT '{}' over {}", url, model_.describe(listed->id));
        auto const stored_put = co_await request("PUT", url, body);
        if (expect_status(stored_put, 201, what)) {
            put_urls_[url] = id;
            model_.add_song(std::move(song));
            auto const got = co_await look("GET", url);
            auto const head = co_await look("HEAD", url);
            auto const one = co_await look("PROPFIND", url, "0");
            auto const files = test::listed_files(one.body);
            if (got.body != body || head.status != 200 || files.size() != 1 || files[0].size != body.size())
                fail(fmt::format("{}: GET answers {} with {} bytes, HEAD {}, PROPFIND {} {}", what,
                                 got.status, got.body.size(), head.status, one.status,
                                 one.body.substr(0, 300)));
            auto const view = test::PlayerView::of(*player_);
            if (auto const* stored = view.by_content(listed->unit, model_.songs.at(id).content)) {
                auto const relisted =
                    co_await listed_href(unit_url(listed->unit), stored->record.file_no, body.size());
                if (relisted != url)
                    fail(fmt::format("{}: the next listing names the new song '{}'", what,
                                     relisted.value_or("")));
            }
            auto const removed = co_await request("DELETE", url);
            if (expect_status(removed, 204, fmt::format("share DELETE '{}' of the new song", url))) {
                model_.delete_song(id);
                expect_gone(co_await look("GET", url), fmt::format("share GET of the deleted '{}'", url));
            }
        }
        step_running_ = running;
    }

    std::mt19937_64 rng_;
    // The share's listings last ten seconds. Its clock moves on by up to 400 ms a request and now
    // and then by more between steps, drawn apart from the steps, so a listing expires where the
    // seed says, not where a loaded machine happens to be slow.
    std::mt19937_64 clock_rng_;
    std::chrono::steady_clock::time_point share_clock_{std::chrono::hours(1)};
    test::DataHome home_;
    test::TempDir files_;
    test::Commands c_;
    std::shared_ptr<sim::Player> player_ =
        std::make_shared<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal);
    std::shared_ptr<webdav::ListingCache> share_cache_;
    std::shared_ptr<std::atomic<bool>> share_stopped_ = std::make_shared<std::atomic<bool>>(false);
    core::ScopedPauseHook no_waits_{[](std::chrono::milliseconds) {}};
    test::LibraryModel model_;
    std::array<std::map<std::string, ModelSong>, 2> local_;   // the synced folders' files, by name
    std::set<int> pinned_;
    std::map<int, std::uint32_t> numbers_at_start_;
    std::array<std::vector<Shown>, 2> page_;                    // the page's lists, as last read
    std::array<std::optional<std::string>, 2> rule_playlist_;   // each rule's playlist while it is there
    std::set<std::string> spare_playlists_;
    std::map<std::string, int> put_urls_;   // each URL a share PUT stored a song under in this step
    std::size_t max_songs_ = kMaxSongs;
    bool full_ = false;
    bool sync_running_ = false;   // songs the running step names
    bool sharing_low_bits_ = false;
    std::vector<std::string> log_;
    std::vector<std::string> failures_;
    int next_id_ = 0;
    int steps_taken_ = 0;
    int depth_ = 0;
    int interludes_ = 0;
    bool step_running_ = false;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The commands' log lines, tens of megabytes a long run, are kept out of the session's own
// account of a failure unless SABLO_LOG asks for them.
class QuietLogs {
public:
    QuietLogs()
    {
        auto const* asked = std::getenv("SABLO_LOG");
        core::install_log_filter(asked ? asked : "off", "");
    }
    ~QuietLogs() { core::install_log_filter("info", ""); }
    QuietLogs(QuietLogs const&) = delete;
    QuietLogs& operator=(QuietLogs const&) = delete;
};

// CI runs two seeds; SABLO_RANDOM_SEED runs one of its own.
TEST(RandomSession, EveryEntryNamesItsSongAndEveryTextReadsBackWhateverTheOrder)
{
    QuietLogs const quiet;
    std::vector<std::uint64_t> seeds = {29, 11};
    if (std::getenv("SABLO_RANDOM_SEED")) seeds = {from_environment("SABLO_RANDOM_SEED", 29)};
    auto const steps = from_environment("SABLO_RANDOM_STEPS", 750);
    for (auto const seed : seeds) {
        for (std::size_t i = 0; i < kSetups.size(); ++i) {
            auto const& setup = kSetups[i];
            // under a sanitizer a step costs ten to thirty times more, and the share's steps many
            // requests each: one seed, at a tenth of the length, well inside CI's ten minutes a test
            if (kSanitized && seed != seeds.front()) continue;
            auto const setup_steps = steps / setup.steps_divisor / (kSanitized ? 10 : 1);
            SCOPED_TRACE(fmt::format("{}, seed {}, {} steps", setup.name, seed, setup_steps));
            Session session(setup, seed + i);
            auto const failure = session.play(setup_steps);
            EXPECT_FALSE(failure.has_value())
                << "SABLO_RANDOM_SEED=" << seed << " " << setup.name << " " << failure.value_or("");
        }
    }
}

}   // namespace
}   // namespace sablo::commands
