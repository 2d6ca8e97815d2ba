#include "sablo/commands/sync/run_sync.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "commands/commands.hpp"
#include "commands/item_result.hpp"
#include "commands/player_watch.hpp"
#include "sablo/commands/errors.hpp"
#include "sablo/commands/sync/local_scan.hpp"
#include "sablo/commands/sync/rule_safety.hpp"
#include "sablo/commands/sync/rules_file.hpp"
#include "sablo/commands/sync/song_names.hpp"
#include "sablo/commands/sync/sync_error.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/free_songs.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/api/playlist_add.hpp"
#include "sablo/core/api/unit_slots.hpp"
#include "sablo/core/api/upload_mp3.hpp"
#include "sablo/core/async_mutex.hpp"
#include "sablo/core/blocking.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/text/utf8.hpp"

namespace sablo::commands {
namespace {

namespace fs = std::filesystem;

// One lock per rule id while a run of it is in progress: two runs of one rule would both see the
// same missing songs and upload them twice.
std::shared_ptr<core::AsyncMutex> run_lock_for(std::string const& rule_id)
{
    static std::mutex registry_mutex;
    static std::map<std::string, std::weak_ptr<core::AsyncMutex>> registry;
    std::lock_guard hold(registry_mutex);
    std::erase_if(registry, [](auto const& entry) { return entry.second.expired(); });
    auto& slot = registry[rule_id];
    auto lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<core::AsyncMutex>();
        slot = lock;
    }
    return lock;
}

// A rule an older version wrote may be one that could not be added now: it is refused here too.
SyncRule find_rule(std::string const& rule_id)
{
    auto const rules = load_rules();
    for (auto const& rule : rules) {
        if (rule.id != rule_id) continue;
        refuse_unsafe_rule(rule, rules);
        return rule;
    }
    throw SyncError::rule_not_found();
}

std::uint64_t epoch_seconds()
{
    auto const seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// A failed write leaves the old time; the run's answer does not depend on it. A rule that had no
// playlist name keeps the one its run found, for the number the run used.
asio::awaitable<void> record_sync_time(std::string const& rule_id, SyncRule const& ran)
{
    auto record = [&rule_id, &ran] {
        change_rules([&rule_id, &ran](std::vector<SyncRule>& rules) {
            for (auto& rule : rules) {
                if (rule.id != rule_id) continue;
                rule.last_sync_at = epoch_seconds();
                if (!rule.playlist_name && rule.playlist_file_no == ran.playlist_file_no)
                    rule.playlist_name = ran.playlist_name;
                break;
            }
        });
    };
    try {
        co_await core::run_blocking(std::move(record));
    } catch (SyncError const&) {
    }
}

// Song name to record for the unit's songs; of two songs with one name, the later slot's.
asio::awaitable<std::unordered_map<std::string, core::RioFile>> list_device_songs(DeviceState const& state,
                                                                                  core::MemUnit mem_unit)
{
    std::unordered_map<std::string, core::RioFile> songs;
    auto device = co_await state.device->lock();
    if (!device.is_open()) throw not_connected();
    auto const records = co_await core::list_files(device.transport(), mem_unit);
    for (auto const& record : records)
        if (record.type == core::kTypeMpg3)
            songs.insert_or_assign(std::string(device_song_name(record.name)), record);
    co_return songs;
}

struct Upload {
    std::string name;
    fs::path path;
    std::string stored;   // the song name the player will keep it under
};

// A song as the run listed it: it is deleted only while the unit still holds that record.
struct Delete {
    std::string name;
    core::RioFile record;
};

// What a run is to do, worked out before it changes anything; `synced` are the files the unit
// already holds, which the rule's playlist is to name as well.
struct Plan {
    std::vector<Delete> deletes;
    std::vector<Upload> uploads;
    std::vector<Upload> synced;
};

// Local names are compared as the player would store them, or a long name never matches its own
// copy and is deleted and uploaded again on every run.
std::unordered_map<std::string, std::vector<Upload>> local_names_of(LocalScan const& scan)
{
    std::unordered_map<std::string, std::vector<Upload>> local_names;
    for (auto const& [name, paths] : scan.files)
        for (auto const& path : paths) {
            auto stored = stored_song_name(name);
            local_names[stored].push_back({name, path, stored});
        }
    return local_names;
}

// The local file a song stands for, if the folder holds one.
Upload const* file_of(core::RioFile const& record,
                      std::unordered_map<std::string, std::vector<Upload>> const& local_names)
{
    for (auto const& name : device_song_names(record))
        if (auto const found = local_names.find(name); found != local_names.end())
            return &found->second.front();
    return nullptr;
}

Plan plan_run(LocalScan const& scan, std::unordered_map<std::string, core::RioFile> const& device_songs,
              fs::path const& folder, SyncResult& result)
{
    Plan plan;
    auto const local_names = local_names_of(scan);
    std::unordered_set<std::string> device_names;
    for (auto const& [name, record] : device_songs)
        for (auto& known : device_song_names(record))
            device_names.insert(std::move(known));
    for (auto const& [stored, files] : local_names) {
        // files the player would keep under one name: no upload could tell them apart
        if (files.size() > 1) {
            std::vector<std::string> shown;
            for (auto const& file : files)
                shown.push_back(text::lossy_utf8(file.path.lexically_relative(folder).native()));
            for (auto const& one : shown)
                result.errors.push_back(
                    fmt::format("上传 {} 失败: {}", one, same_stored_name(shown, stored)));
            continue;
        }
        auto const& file = files.front();
        if (device_names.contains(stored)) {
            result.skipped.push_back(file.name);
            plan.synced.push_back(file);
        } else
            plan.uploads.push_back(file);
    }
    // A folder read only in part would make every song of what was missed look removed.
    if (scan.outcome != LocalScan::Outcome::Complete) {
        for (auto const& gap : scan.gaps)
            result.errors.push_back(scan_incomplete(gap));
        return plan;
    }
    if (scan.files.empty() && !device_songs.empty()) {
        result.errors.push_back(no_song_in_folder(folder.native()));
        return plan;
    }
    for (auto const& [name, record] : device_songs)
        if (!file_of(record, local_names)) plan.deletes.push_back({name, record});
    return plan;
}

// A folder moved during the scan from a part not yet read into one already read is seen in
// neither: only a song a second look misses too may go. A song found again stays, and is not
// uploaded either; the next run sees its file where it now is.
void keep_songs_found_again(LocalScan const& again, Plan& plan, SyncResult& result)
{
    if (again.outcome != LocalScan::Outcome::Complete) {
        for (auto const& gap : again.gaps)
            result.errors.push_back(scan_incomplete(gap));
        plan.deletes.clear();
        return;
    }
    auto const local_names = local_names_of(again);
    std::erase_if(plan.deletes, [&](Delete const& song) {
        auto const* file = file_of(song.record, local_names);
        if (file) {
            result.skipped.push_back(file->name);
            plan.synced.push_back(*file);
        }
        return file != nullptr;
    });
}

// An item that did not end as asked, filed as the page counts it: not tried, unknown, or failed
// with `failed_text`.
void file_unfinished(SyncResult& result, std::string const& name, std::string_view error,
                     std::string failed_text)
{
    auto const what = item_result(false, error);
    if (what == "not_tried")
        result.not_tried.push_back(name);
    else if (what == "unknown")
        result.unknown.push_back(name);
    else
        result.errors.push_back(std::move(failed_text));
}

// One hold of the player for every delete and its playlist entries: no other command can store a
// song under a freed number before the entries naming it are gone. With the player gone half way,
// what it confirmed deleted went, the delete on the wire may have, and the rest was not tried.
asio::awaitable<void> delete_songs(DeviceState const& state, core::MemUnit mem_unit,
                                   std::vector<Delete> const& deletes, SyncResult& result)
{
    if (deletes.empty()) co_return;
    std::vector<core::SongToFree> songs;
    songs.reserve(deletes.size());
    for (auto const& song : deletes)
        songs.push_back({{song.record.file_no, mem_unit}, std::nullopt, song.record});
    std::vector<core::FreeOutcome> outcomes;
    std::optional<std::string> failure;
    std::vector<core::SongRef> confirmed;
    std::optional<core::SongRef> unanswered;
    bool lost = false;
    if (state.exit_gate->stop_requested()) failure = std::string(core::kQuitNotTried);
    if (!failure) {
        auto device = co_await state.device->lock();
        if (!device.is_open()) throw not_connected();
        PlayerWatch watch(device.transport(), {});
        try {
            outcomes = co_await core::free_songs(watch, songs);
        } catch (core::SabloError const& e) {
            failure = watch.lost() ? std::string(kNotConnected) : err_string(e);
        } catch (PlayerGone const&) {
            failure = std::string(kNotConnected);
        }
        lost = watch.lost();
        confirmed = watch.deleted();
        if (lost) unanswered = watch.delete_unanswered();
    }
    for (std::size_t i = 0; i < deletes.size(); ++i) {
        auto const& name = deletes[i].name;
        core::SongRef const song{deletes[i].record.file_no, mem_unit};
        auto const freed = failure ? std::find(confirmed.begin(), confirmed.end(), song) != confirmed.end()
                                   : outcomes[i].freed;
        if (freed) {
            result.deleted.push_back(name);
            // gone, yet a playlist could not be rewritten after it
            if (!failure && outcomes[i].error)
                result.errors.push_back(
                    fmt::format("删除 {} 之后: {}", name, err_string(*outcomes[i].error)));
            continue;
        }
        auto const& own = failure ? std::nullopt : outcomes[i].error;
        std::string error = failure ? *failure : own ? err_string(*own) : "";
        if (unanswered == song)
            error = core::kOutcomeUnknown;
        else if (lost && own && own->kind() == core::ErrorKind::Usb)
            error = kNotConnected;   // its request failed on the link of a player gone
        file_unfinished(result, name, error, fmt::format("删除 {} 失败: {}", name, error));
    }
}

// Why the rule's playlist may not take a song now, or nothing. A rule without a name yet takes
// the name of the playlist it finds, so the next playlist given that number is not taken for it.
asio::awaitable<std::optional<std::string>> check_rule_playlist(core::Transport& transport, SyncRule& rule)
{
    auto const file_no = *rule.playlist_file_no;
    auto const raw = co_await core::find_slot_buffer_by_file_no(transport, rule.mem_unit, file_no);
    if (!raw) co_return no_rule_playlist(file_no);
    auto const record = core::parse_rio_file(*raw);
    if (record.type != core::kTypePls) co_return not_a_playlist(file_no);
    if (!rule.playlist_name) rule.playlist_name = record.name;
    if (record.name != *rule.playlist_name)
        co_return another_playlist(file_no, record.name, *rule.playlist_name);
    co_return std::nullopt;
}

// An older rule's playlist is looked up once even when the run stores nothing.
asio::awaitable<void> learn_playlist_name(DeviceState const& state, SyncRule& rule)
{
    if (!rule.playlist_file_no || rule.playlist_name) co_return;
    auto device = co_await state.device->lock();
    if (!device.is_open()) co_return;
    try {
        co_await check_rule_playlist(device.transport(), rule);
    } catch (core::SabloError const&) {
        // the uploads' own look-ups say what is wrong
    }
}

// The unit's song of the name a file would be stored under; of two, the later slot's.
std::optional<core::RioFile> song_named(core::UnitSlots const& unit, std::string const& stored)
{
    std::optional<core::RioFile> found;
    for (auto const& record : unit.slots) {
        if (!record || record->type != core::kTypeMpg3) continue;
        auto const names = device_song_names(*record);
        if (std::find(names.begin(), names.end(), stored) != names.end()) found = record;
    }
    return found;
}

// What an exchange with the player ended with, read through the watch on its link: once the player
// has left, whether anything was asked of it, not the link's error.
std::string failure_text(PlayerWatch const& watch, core::SabloError const& e)
{
    return watch.lost() ? std::string(watch.gone_text()) : err_string(e);
}

// The new song's number, or the text of why it was not stored; and why it is not in the rule's
// playlist. A song of the file's name already there is not stored again.
struct Uploaded {
    std::optional<std::uint32_t> file_no;
    std::string failure;
    std::optional<std::string> append_failure{};
    bool already_there = false;
    bool player_left = false;
};

// One hold for the upload and its append: no other command can free the new song's number, or
// store another song under it, before the playlist names it. Another command may have stored the
// file's name since the run's listing (the share, a second window): the unit is looked at again
// under this hold.
asio::awaitable<Uploaded> upload_one(DeviceState const& state, SyncRule& rule, Upload const& file)
{
    Uploaded outcome{std::nullopt, std::string(kNotConnected)};
    auto device = co_await state.device->lock();
    if (!device.is_open()) {
        outcome.player_left = true;
        co_return outcome;
    }
    PlayerWatch watch(device.transport(), {});
    try {
        auto const unit = co_await core::read_unit_slots(watch, rule.mem_unit);
        outcome.already_there = song_named(unit, file.stored).has_value();
        if (outcome.already_there) co_return outcome;
        // every title option off: a run stores titles as the files give them
        outcome.file_no = co_await core::upload_mp3(watch, rule.mem_unit, unit, file.path, {});
    } catch (core::SabloError const& e) {
        outcome.failure = failure_text(watch, e);
    } catch (PlayerGone const&) {
        outcome.failure = watch.gone_text();
    }
    if (outcome.file_no && rule.playlist_file_no) {
        try {
            outcome.append_failure = co_await check_rule_playlist(watch, rule);
            if (!outcome.append_failure)
                co_await core::add_to_playlist(watch, *outcome.file_no, rule.mem_unit, *rule.playlist_file_no,
                                               rule.mem_unit);
        } catch (core::SabloError const& e) {
            outcome.append_failure = failure_text(watch, e);
        } catch (PlayerGone const&) {
            outcome.append_failure = watch.gone_text();
        }
    }
    outcome.player_left = watch.lost();
    co_return outcome;
}

// Once the player has left, the files after the one under way are not tried.
asio::awaitable<void> upload_files(DeviceState const& state, SyncRule& rule, Plan& plan, SyncResult& result)
{
    bool player_left = false;
    for (auto const& file : plan.uploads) {
        // a quitting application waits for the file under way and its playlist entry, no more
        if (player_left || state.exit_gate->stop_requested()) {
            result.not_tried.push_back(file.name);
            continue;
        }
        auto const outcome = co_await upload_one(state, rule, file);
        player_left = outcome.player_left;
        // device slot released before the cache is taken: lock order
        state.invalidate_song_cache(rule.mem_unit);
        // as the next run over the folder would find it
        if (outcome.already_there) {
            result.skipped.push_back(file.name);
            plan.synced.push_back(file);
            continue;
        }
        if (!outcome.file_no) {
            file_unfinished(result, file.name, outcome.failure,
                            fmt::format("上传 {} 失败: {}", file.name, outcome.failure));
            continue;
        }
        // stored, its playlist entry made or not: the next run appends it where it is missing
        if (outcome.append_failure && item_result(false, *outcome.append_failure) != "failed") {
            result.unknown.push_back(file.name);
            continue;
        }
        result.added.push_back(file.name);
        if (outcome.append_failure)
            result.errors.push_back(fmt::format("加入歌单 {} 失败: {}", file.name, *outcome.append_failure));
    }
}

// The songs the run counts as synced that the rule's playlist does not name (a run cut between an
// upload and its append leaves one) are appended in one rewrite. A playlist the rule may not take
// is passed over: each upload's failure says why. Cut by the player leaving, those songs are
// counted as the page counts an item under way, and no longer as skipped.
asio::awaitable<void> append_missing_songs(DeviceState const& state, SyncRule& rule,
                                           std::vector<Upload> const& synced, SyncResult& result)
{
    auto const cut = !result.not_tried.empty() || !result.unknown.empty();
    if (!rule.playlist_file_no || synced.empty() || cut || state.exit_gate->stop_requested()) co_return;
    auto device = co_await state.device->lock();
    if (!device.is_open()) co_return;
    PlayerWatch watch(device.transport(), {});
    std::vector<std::string> missing;
    std::vector<core::SongToAdd> to_add;
    std::optional<std::string> failure;
    try {
        if (co_await check_rule_playlist(watch, rule)) co_return;
        auto const unit = co_await core::read_unit_slots(watch, rule.mem_unit);
        auto const named = co_await core::list_playlist_songs(watch, *rule.playlist_file_no, rule.mem_unit);
        for (auto const& file : synced) {
            auto const song = song_named(unit, file.stored);
            if (!song) continue;
            auto const in_playlist =
                std::any_of(named.begin(), named.end(), [&](core::LocatedSong const& entry) {
                    return entry.mem_unit == rule.mem_unit && entry.song.file_no == song->file_no;
                });
            if (in_playlist) continue;
            missing.push_back(file.name);
            to_add.push_back({{song->file_no, rule.mem_unit}, std::nullopt});
        }
        if (to_add.empty()) co_return;
        // named, not temporaries in the co_await: g++ 12 destroys such a temporary twice
        core::SongRef const playlist{*rule.playlist_file_no, rule.mem_unit};
        std::optional<core::ListedPlaylist> listed{core::ListedPlaylist{*rule.playlist_name}};
        auto const outcomes =
            co_await core::add_songs_to_playlist(watch, to_add, playlist, std::move(listed));
        for (std::size_t i = 0; i < missing.size(); ++i)
            if (outcomes[i].error)
                result.errors.push_back(
                    fmt::format("加入歌单 {} 失败: {}", missing[i], err_string(*outcomes[i].error)));
        co_return;
    } catch (core::SabloError const& e) {
        failure = failure_text(watch, e);
    } catch (PlayerGone const&) {
        failure = watch.gone_text();
    }
    for (auto const& name : missing) {
        if (watch.lost()) std::erase(result.skipped, name);
        file_unfinished(result, name, *failure, fmt::format("加入歌单 {} 失败: {}", name, *failure));
    }
}

}   // namespace

asio::awaitable<SyncResult> run_sync_body(DeviceState state, std::string rule_id, FolderLister lister)
{
    auto const pass = state.exit_gate->enter();
    auto const rule_lock = run_lock_for(rule_id);
    auto const rule_hold = co_await rule_lock->lock();

    auto rule = find_rule(rule_id);
    auto scan_folder = [path = rule.local_path, &lister] { return scan_local_mp3_files(path, lister); };
    auto const scan = co_await core::run_blocking(scan_folder);
    // A folder that is gone (an unmounted disk, a typo) is not an empty folder: no song may go.
    if (scan.outcome == LocalScan::Outcome::Missing) throw SyncError::folder_missing(rule.local_path);

    auto const device_songs = co_await list_device_songs(state, rule.mem_unit);
    SyncResult result;
    auto plan = plan_run(scan, device_songs, rule.local_path, result);
    if (!plan.deletes.empty()) {
        auto const again = co_await core::run_blocking(scan_folder);
        if (again.outcome == LocalScan::Outcome::Missing) throw SyncError::folder_missing(rule.local_path);
        keep_songs_found_again(again, plan, result);
    }
    co_await delete_songs(state, rule.mem_unit, plan.deletes, result);
    co_await learn_playlist_name(state, rule);
    co_await upload_files(state, rule, plan, result);
    co_await append_missing_songs(state, rule, plan.synced, result);

    state.invalidate_song_cache(rule.mem_unit);
    if (result.not_tried.empty() && result.unknown.empty()) co_await record_sync_time(rule_id, rule);
    co_return result;
}

asio::awaitable<ordered_json> run_sync(Context& ctx, Args const& args)
{
    auto const rule_id = args.required<std::string>("ruleId");

    auto const result = co_await run_sync_body(ctx.state, rule_id);
    ordered_json answer;
    answer["added"] = result.added;
    answer["deleted"] = result.deleted;
    answer["skipped"] = result.skipped;
    answer["errors"] = result.errors;
    answer["not_tried"] = result.not_tried;
    answer["unknown"] = result.unknown;
    co_return answer;
}

}   // namespace sablo::commands
