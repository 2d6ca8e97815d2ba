// The session's setup, its draw of steps and the dispatch of each, and the checks every step shares.
#include <gmock/gmock.h>

#include "random_session/session.hpp"

namespace sablo::commands::random_session {

namespace {

// empty playlists that only give a client more folders to list than the share ever held in mind
constexpr std::size_t kSparePlaylists = 66;
constexpr double kInterludeOdds = 0.3;

}   // namespace

Session::Session(Setup const& setup, std::uint64_t seed) : rng_(seed), clock_rng_(~seed)
{
    c_.context.state.song_cache->set_clock([this] { return clock_; });
    auto modes = player_->modes();
    modes.numbers = setup.numbers;
    modes.overwrite_ignores_title = setup.overwrite_ignores_title;
    player_->set_modes(modes);
    test::run(put_player());
    seed_units(setup);
    // seeded behind the app's back: the song lists its open read are not the player's
    c_.context.state.clear_song_cache();
    // the app's share, on a port of the system's choosing; its requests come in below, not
    // through the socket
    c_.context.webdav = std::make_unique<webdav::WebDavServer>(0);
    share_cache_ = c_.context.webdav->cache();
    share_cache_->set_clock([this] { return clock_; });
    auto const started = c_.call("start_webdav");
    EXPECT_TRUE(started.ok) << started.value;
    c_.context.state.device->set_lock_hook([this] { return let_in(); });
    for (core::MemUnit unit : {core::kInternalMemory, core::kSdCard}) {
        fs::create_directories(folder(unit));
        // each rule fills a playlist of its own, which a later step may delete and replace
        auto const name = fmt::format("同步 {}", unit);
        auto const made = c_.call("create_playlist", ordered_json{{"name", name}, {"memUnit", unit}}.dump());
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

// Runs the steps, checking the player after each; the differences found, with the steps that
// led to them, or nothing.
std::optional<std::string> Session::play(std::uint64_t steps)
{
    for (std::uint64_t i = 0; i < steps && failures_.empty(); ++i) {
        test::run(top_level_step(pick(kSteps)));
        test::run(check_etags());
        for (auto& difference : model_.differences(test::PlayerView::of(*player_)))
            failures_.push_back(std::move(difference));
        for (auto const& violation : player_->violations())
            failures_.push_back("the player saw a protocol violation: " + violation);
    }
    if (failures_.empty()) return std::nullopt;
    return fmt::format("after {} steps:\n  {}\nsteps (what ran meanwhile is indented above its step):\n{}",
                       steps_taken_, fmt::join(failures_, "\n  "), fmt::join(log_, "\n"));
}

// The app opens the player as the page's 连接 does, over a bus, so a step can close and open it again.
asio::awaitable<void> Session::put_player()
{
    bus_.plug(sim::rio_listing(), player_);
    c_.context.usb_host = &bus_;
    auto const opened = co_await invoke("open_device", ordered_json::object());
    EXPECT_TRUE(opened.ok) << opened.value;
}

// Songs in neighbouring slots of both units, known to the model as if the user had put them
// there; a full setup then leaves each unit a few kilobytes.
void Session::seed_units(Setup const& setup)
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

void Session::make_spare_playlists()
{
    for (std::size_t i = 1; i <= kSparePlaylists; ++i) {
        auto const name = fmt::format("备用 {}", i);
        auto const made = c_.call("create_playlist",
                                  ordered_json{{"name", name}, {"memUnit", core::kInternalMemory}}.dump());
        ASSERT_TRUE(made.ok) << made.value;
        model_.playlists.push_back(
            {core::kInternalMemory, ordered_json::parse(made.value).get<std::uint32_t>(), name, {}});
        spare_playlists_.insert(name);
    }
}

// Songs numbered 65536 past the first seeded ones, in the slots left free ahead of them, so the
// player meets the higher number first.
void Session::seed_sharing_low_bits(Setup const& setup)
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
bool Session::refused_in_place(std::string_view text) const
{
    return sharing_low_bits_ && text.find("无法原地改写") != std::string_view::npos;
}

// A PUT into a playlist that stored the song and could not write its entry: on a full unit, or a
// playlist that cannot be rewritten in place.
bool Session::stored_without_entry(webdav::OwnedResponse const& put) const
{
    return (full_ || refused_in_place(put.body)) && put.status == 500 && put.body.starts_with("加入歌单失败");
}

// A run's song stored, but its rule's playlist not rewritten for it, for want of room or because
// the playlist cannot be rewritten in place; the run says so.
bool Session::append_refused(ordered_json const& answer, std::string const& name) const
{
    auto const prefix = fmt::format("加入歌单 {} 失败: ", name);
    return std::any_of(answer["errors"].begin(), answer["errors"].end(), [&](ordered_json const& error) {
        auto const text = error.get<std::string>();
        return text.starts_with(prefix) && refused_for_room(text);
    });
}

// On a full unit a write may be refused for want of room, and a delete only where no order of
// its steps makes room (a playlist on the other unit); those refusals say so.
bool Session::refused_for_room(std::string_view text) const
{
    if (refused_in_place(text)) return true;   // nothing written either
    if (!full_) return false;
    if (text.find("未删除歌曲") != std::string_view::npos)
        return text.find("腾出空间") != std::string_view::npos;
    return text.find("存储空间不足") != std::string_view::npos;
}

// A rename refused because the new copy of a song some playlist names got an SD number from
// 16384 up, which no entry can hold. Songs no playlist names never need an entry.
bool Session::copy_unnameable(std::string_view text, std::optional<int> id) const
{
    if (text.find("新副本（编号") == std::string_view::npos || text.find("16384") == std::string_view::npos)
        return false;
    return !id || std::any_of(model_.playlists.begin(), model_.playlists.end(), [&](ModelPlaylist const& p) {
        return std::find(p.songs.begin(), p.songs.end(), *id) != p.songs.end();
    });
}

// A refusal the player's state explains: no room, or a copy no entry can name.
bool Session::expected_refusal(std::string_view text, std::optional<int> id) const
{
    return refused_for_room(text) || copy_unnameable(text, id);
}

Step Session::pick(std::vector<Weighted> const& table)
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

// The hook every lock of the player passes: while a step runs, another one may come first.
asio::awaitable<void> Session::let_in()
{
    if (!step_running_ || depth_ > 0 || !chance(kInterludeOdds)) co_return;
    ++depth_;
    ++interludes_;
    co_await run(pick(kInterludes));
    --depth_;
}

asio::awaitable<void> Session::top_level_step(Step step)
{
    step_running_ = true;
    interludes_ = 0;
    pinned_.clear();
    put_urls_.clear();
    auto const header = log_.size();
    log_.push_back(fmt::format("{}:", ++steps_taken_));
    if (std::bernoulli_distribution(0.1)(clock_rng_))
        clock_ += std::chrono::seconds(std::uniform_int_distribution<int>(10, 30)(clock_rng_));
    co_await run(step);
    step_running_ = false;
    // a step that found nothing to do leaves no line
    if (log_.size() == header + 1) log_.pop_back();
}

std::vector<Session::Present> Session::present_songs(bool skip_pinned) const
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

std::optional<Session::Present> Session::any_song()
{
    auto const songs = present_songs();
    if (songs.empty()) return std::nullopt;
    auto const chosen = songs[below(songs.size())];
    if (depth_ == 0) pinned_.insert(chosen.id);
    return chosen;
}

bool Session::present(int id) const
{
    return present_ids().contains(id);
}

std::unordered_set<int> Session::present_ids() const
{
    std::unordered_set<int> ids;
    for (auto const& song : present_songs(false))
        ids.insert(song.id);
    return ids;
}

// A new song: bytes of its own, a title and a file name no other song has.
ModelSong Session::new_song(core::MemUnit unit, std::optional<std::size_t> size)
{
    auto const id = ++next_id_;
    auto const stem = fmt::format("{} {}", kTitles[below(kTitles.size())], id);
    // no leading "ID3": the whole file is the song's content
    auto const length = 600 + below(400);
    auto content = sim::song_bytes(size.value_or(length), static_cast<std::uint8_t>(id));
    auto const tag = fmt::format("song-{}-", id);
    std::copy(tag.begin(), tag.end(), content.begin());
    return {id, unit, std::move(content), fmt::format("D:\\{}.mp3", stem), stem};
}

asio::awaitable<Reply> Session::invoke(std::string const& name, ordered_json const& args)
{
    auto reply = co_await c_.dispatcher.invoke(name, args.dump());
    co_return reply;
}

asio::awaitable<webdav::OwnedResponse> Session::request(std::string method, std::string url, std::string body,
                                                        std::string depth)
{
    clock_ += std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(clock_rng_));
    auto response =
        co_await webdav::handle_request(std::move(method), std::move(url), std::move(depth), std::move(body),
                                        c_.context.state.device, share_cache_, share_stopped_);
    co_return response;
}

// A client's look at what a request did: nothing else comes in meanwhile.
asio::awaitable<webdav::OwnedResponse> Session::look(std::string method, std::string url, std::string depth)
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
asio::awaitable<std::optional<std::string>> Session::listed_href(std::string folder, std::uint32_t file_no,
                                                                 std::uint64_t size, bool once,
                                                                 std::string const* content)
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

bool Session::expect_ok(Reply const& reply, std::string const& what, std::optional<int> id)
{
    note(fmt::format("{} -> {}{}", what, reply.ok ? "" : "error ", reply.value));
    if (!reply.ok && !expected_refusal(reply.value, id))
        fail(fmt::format("{} failed: {}", what, reply.value));
    return reply.ok;
}

bool Session::expect_status(webdav::OwnedResponse const& response, std::uint16_t status,
                            std::string const& what)
{
    note(fmt::format("{} -> {} {}", what, response.status, response.body));
    bool const no_room = (full_ && (response.status == 507 || refused_for_room(response.body))) ||
                         refused_in_place(response.body);
    if (response.status != status && !no_room)
        fail(fmt::format("{} answered {} {}", what, response.status, response.body));
    return response.status == status;
}

// A name whose song is gone finds nothing; what it reached instead is named by its size, not dumped.
void Session::expect_gone(webdav::OwnedResponse const& response, std::string const& what)
{
    note(fmt::format("{} -> {}", what, response.status));
    if (response.status != 404)
        fail(fmt::format("{} answered {} with {} bytes", what, response.status, response.body.size()));
}

ModelPlaylist* Session::any_playlist()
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

asio::awaitable<void> Session::run(Step step)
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
        case Step::RepairEncoding:
            co_await repair_encoding();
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
        case Step::ShareNameAfterReconnect:
            co_await share_name_after_reconnect();
            break;
        case Step::ShareMkcolOverPlaylist:
            co_await share_mkcol_over_playlist();
            break;
        case Step::ShareConditionalChange:
            co_await share_conditional_change();
            break;
        case Step::ShareRemoveOneOfTwice:
            co_await share_remove_one_of_twice();
            break;
        case Step::PulledOutMidBatch:
            co_await pulled_out_mid_batch();
            break;
    }
}

}   // namespace sablo::commands::random_session
