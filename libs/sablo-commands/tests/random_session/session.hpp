#pragma once
// A seeded random session of a user over the simulated player: the app's commands and its share
// driven step by step, with other commands let in wherever a command lets go of the player, and
// the model of what the user did checked against the player after each step.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "player_commands.hpp"
#include "random_session/library_model.hpp"
#include "random_session/share_client.hpp"
#include "sablo/commands/sync/song_names.hpp"
#include "sablo/webdav/dav_node.hpp"
#include "sablo/webdav/handle_request.hpp"
#include "sync/data_home.hpp"

namespace sablo::commands::random_session {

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

// Titles that the slug and the noise stripping both change; the number after them keeps every
// song's texts apart.
inline constexpr std::array<std::string_view, 8> kTitles = {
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
    ShareNameAfterReconnect,
    ShareMkcolOverPlaylist,
    ShareConditionalChange,
    ShareRemoveOneOfTwice,
    RepairEncoding,
    PulledOutMidBatch,
};

struct Weighted {
    Step step;
    int weight;
};

// The steps a session draws, and what another user or window does meanwhile.
extern std::vector<Weighted> const kSteps;
extern std::vector<Weighted> const kInterludes;

inline constexpr std::size_t kMaxSongs = 40;

inline std::string unit_url(core::MemUnit unit)
{
    return fmt::format("/{}/{}/", webdav::kSongsName, unit == 0 ? webdav::kInternalName : webdav::kSdName);
}

inline std::string playlist_url(std::string const& playlist)
{
    return fmt::format("/{}/{}/", webdav::kPlaylistsName, test::client_segment(playlist));
}

class Session {
public:
    Session(Setup const& setup, std::uint64_t seed);
    ~Session() { c_.context.state.device->set_lock_hook({}); }

    std::optional<std::string> play(std::uint64_t steps);

private:
    // The model's songs the player holds now and no running step refers to, by their numbers now.
    struct Present {
        int id;
        core::MemUnit unit;
        std::uint32_t file_no;
    };

    // What the page shows of a unit: the list as list_songs answered it, each entry with the song the
    // player held under that number then. Later steps act on it, however stale it has become.
    struct Shown {
        ordered_json entry;
        std::optional<int> id;
    };

    // A request a client may send under a name no client can be handed back: escapes that are not
    // UTF-8 (a Latin-1 client's), and names read as the folder itself or its parent.
    struct OddRequest {
        std::string method;
        std::string url;
        std::uint16_t status = 0;
    };

    // A name a unit's folder listed, with the song the player held under its number then.
    struct ListedName {
        std::string href;
        std::optional<int> id;
    };

    // What a listing said of a name: its ETag, and the record and bytes the name reached then.
    struct Tagged {
        std::string etag;
        core::RioFile record;
        std::vector<std::uint8_t> content;
        std::optional<int> id;   // the user's song it is, when the session knows it
    };

    // The session itself: its setup, the steps' draw and order, and what a step may meet.
    asio::awaitable<void> put_player();
    void seed_units(Setup const& setup);
    void make_spare_playlists();
    void seed_sharing_low_bits(Setup const& setup);
    bool refused_in_place(std::string_view text) const;
    bool stored_without_entry(webdav::OwnedResponse const& put) const;
    bool append_refused(ordered_json const& answer, std::string const& name) const;
    bool refused_for_room(std::string_view text) const;
    bool copy_unnameable(std::string_view text, std::optional<int> id) const;
    bool expected_refusal(std::string_view text, std::optional<int> id = std::nullopt) const;
    Step pick(std::vector<Weighted> const& table);
    asio::awaitable<void> let_in();
    asio::awaitable<void> top_level_step(Step step);
    std::vector<Present> present_songs(bool skip_pinned = true) const;
    std::optional<Present> any_song();
    bool present(int id) const;
    std::unordered_set<int> present_ids() const;
    ModelSong new_song(core::MemUnit unit, std::optional<std::size_t> size = std::nullopt);
    asio::awaitable<Reply> invoke(std::string const& name, ordered_json const& args);
    asio::awaitable<webdav::OwnedResponse> request(std::string method, std::string url, std::string body = {},
                                                   std::string depth = "1");
    asio::awaitable<webdav::OwnedResponse> look(std::string method, std::string url, std::string depth = "1");
    asio::awaitable<std::optional<std::string>> listed_href(std::string folder, std::uint32_t file_no,
                                                            std::uint64_t size, bool once = true,
                                                            std::string const* content = nullptr);
    bool expect_ok(Reply const& reply, std::string const& what, std::optional<int> id = std::nullopt);
    bool expect_status(webdav::OwnedResponse const& response, std::uint16_t status, std::string const& what);
    void expect_gone(webdav::OwnedResponse const& response, std::string const& what);
    ModelPlaylist* any_playlist();
    asio::awaitable<void> run(Step step);
    fs::path folder(core::MemUnit unit) const { return files_.path / fmt::format("sync{}", unit); }
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(double odds) { return std::bernoulli_distribution(odds)(rng_); }
    core::MemUnit any_unit() { return static_cast<core::MemUnit>(below(2)); }
    void note(std::string line) { log_.push_back(std::string(depth_ * 4 + 2, ' ') + std::move(line)); }
    void fail(std::string what) { failures_.push_back(std::move(what)); }
    static std::string file_name(ModelSong const& song) { return std::string(device_song_name(song.name)); }
    static std::string body_of(ModelSong const& song) { return {song.content.begin(), song.content.end()}; }

    // Steps through the app's commands.
    asio::awaitable<void> upload();
    asio::awaitable<void> upload_from_file(ModelSong song, std::string_view what);
    asio::awaitable<void> upload_namesake(ModelSong of, std::optional<std::size_t> size = std::nullopt);
    asio::awaitable<void> delete_song();
    asio::awaitable<void> delete_present(Present song);
    asio::awaitable<void> rename();
    asio::awaitable<void> rename_present(Present song, std::string_view why = {});
    asio::awaitable<void> repair_encoding();
    static std::pair<std::string, ordered_json> batch_command(bool slug, bool all, ordered_json items);
    bool apply_outcome(ordered_json const& outcome, std::optional<int> id);
    asio::awaitable<void> batch_selected();
    asio::awaitable<void> batch_all();
    asio::awaitable<void> create_playlist();
    asio::awaitable<void> add_to_playlist();
    asio::awaitable<void> add_gone_to_playlist();
    asio::awaitable<void> replace_rule_playlist();
    void add_local();
    void drop_local();
    asio::awaitable<void> run_sync();
    void append_skipped(core::MemUnit unit, ordered_json const& answer);

    // Steps on what the page last listed.
    asio::awaitable<void> list_songs(core::MemUnit unit);
    static ordered_json listed_of(ordered_json const& entry);
    // A listed song as the window's batches name it.
    static ordered_json batch_item_of(ordered_json const& entry, core::MemUnit unit);
    std::optional<Shown> any_shown();
    bool reads_as_listed(ordered_json const& entry, int id) const;
    void check_listed_answer(Reply const& reply, Shown const& shown, std::string const& what);
    asio::awaitable<void> delete_listed();
    asio::awaitable<void> rename_listed();
    asio::awaitable<void> delete_run();
    asio::awaitable<void> delete_repeated();
    asio::awaitable<void> add_to_replaced_playlist();
    asio::awaitable<void> batch_add_listed();

    // Steps through the share.
    asio::awaitable<void> put();
    asio::awaitable<void> put_into_playlist();
    asio::awaitable<void> share_delete();
    asio::awaitable<void> share_remove_from_playlist();
    asio::awaitable<void> share_stopped();
    asio::awaitable<void> restart_share();
    std::vector<std::vector<sim::StoredFile>> held_files() const;
    asio::awaitable<void> check_listed_names(core::MemUnit unit, std::string const& after);
    asio::awaitable<void> share_repeat();
    asio::awaitable<void> share_put_mark_like();
    asio::awaitable<void> share_delete_after_rename();
    OddRequest odd_request(core::MemUnit unit);
    asio::awaitable<void> share_odd_names();
    asio::awaitable<std::vector<ListedName>> list_names(core::MemUnit unit);
    int reached_by(std::string const& href, int listed) const;
    asio::awaitable<std::optional<int>> delete_by_name(std::string const& href, int listed);
    asio::awaitable<std::optional<std::string>> unit_href(Present const& song);
    asio::awaitable<void> check_names(std::vector<ListedName> const& names, std::string const& after);
    asio::awaitable<void> request_listed(ListedName listed, std::string const& after);
    asio::awaitable<void> share_name_after_other_writer();
    asio::awaitable<void> list_other_folders(core::MemUnit unit);
    asio::awaitable<void> share_retry_after_other_folders();
    asio::awaitable<void> share_put_over_listed();
    asio::awaitable<void> reconnect(bool close_first);
    asio::awaitable<void> other_program_replaces(ListedName listed, core::MemUnit unit);
    asio::awaitable<void> share_name_after_reconnect();
    asio::awaitable<void> share_mkcol_over_playlist();
    asio::awaitable<void> share_conditional_change();
    asio::awaitable<void> make_playlist_by_mkcol();
    asio::awaitable<void> share_remove_one_of_twice();
    asio::awaitable<bool> hold_twice(std::string const& playlist, Present const& song);
    asio::awaitable<std::vector<std::string>> hrefs_of_song(std::string const& folder, Present const& song);
    asio::awaitable<std::map<std::string, Tagged>> tagged_names();
    asio::awaitable<void> check_etags();
    static std::string folder_name(std::size_t which) { return which == 0 ? "" : std::string(which, '.'); }
    // Steps with the player pulled out.
    asio::awaitable<void> pulled_out_mid_batch();
    bool shows(ModelPlaylist const& playlist, int id) const;
    std::vector<std::uint32_t> copies_of(int id) const;
    std::size_t entries_naming(core::SongRef song) const;
    bool forget_entries_naming(core::SongRef song);
    asio::awaitable<void> drop_second_copy(int id, core::MemUnit unit);

    bool held_now(int id) const { return model_.songs.contains(id) && present(id); }

    std::mt19937_64 rng_;
    // The share's listings and the window's list of songs last ten seconds. Their clock moves on by
    // up to 400 ms a share request and now and then by more between steps, drawn apart from the
    // steps, so a listing expires where the seed says, not where a loaded machine happens to be slow.
    std::mt19937_64 clock_rng_;
    std::chrono::steady_clock::time_point clock_{std::chrono::hours(1)};
    test::DataHome home_;
    test::TempDir files_;
    test::Commands c_;
    std::shared_ptr<sim::Player> player_ =
        std::make_shared<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal);
    sim::SimulatedUsbHost bus_;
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
    std::map<std::string, int> put_urls_;    // each URL a share PUT stored a song under in this step
    std::map<std::string, Tagged> tagged_;   // the unit folders' names as the last step left them
    std::uint32_t other_host_clock_ = 0;     // another program's host: its clock only moves on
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
    std::size_t calls_after_leaving_ = 0;   // outlives every link a step pulls out
};

}   // namespace sablo::commands::random_session
