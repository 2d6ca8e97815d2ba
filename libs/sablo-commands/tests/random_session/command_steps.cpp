// Steps a user takes through the app's commands: uploads, deletes, renames, batches, playlists
// and sync runs.
#include <set>

#include "random_session/session.hpp"
#include "sablo/core/api/upload_header.hpp"

namespace sablo::commands::random_session {

asio::awaitable<void> Session::upload()
{
    if (model_.songs.size() >= max_songs_) co_return;
    co_await upload_from_file(new_song(any_unit()), "upload_song");
}

// The app uploads `song` from a local file of its stored name.
asio::awaitable<void> Session::upload_from_file(ModelSong song, std::string_view what)
{
    auto const path = files_.write(file_name(song), song.content);
    ordered_json const args = {{"path", path}, {"memUnit", song.unit}};
    auto const reply = co_await invoke("upload_song", args);
    if (expect_ok(reply, fmt::format("{} '{}' to unit {}", what, file_name(song), song.unit)))
        model_.add_song(std::move(song));
}

// The app uploads a new song under the stored name of `of`, of the size given or its own.
asio::awaitable<void> Session::upload_namesake(ModelSong of, std::optional<std::size_t> size)
{
    if (model_.songs.size() >= max_songs_) co_return;
    auto song = new_song(of.unit, size);
    song.name = of.name;
    auto const name = file_name(song);
    // only a name a local file can go by
    if (song.name != "D:\\" + name || name.find('/') != std::string::npos) co_return;
    song.title =
        core::build_upload_header(std::span<std::uint8_t const>(song.content), name, {}).record.title;
    co_await upload_from_file(std::move(song), "upload_song of a namesake");
}

asio::awaitable<void> Session::delete_song()
{
    if (auto const song = any_song()) co_await delete_present(*song);
}

asio::awaitable<void> Session::delete_present(Present song)
{
    ordered_json const args = {{"fileNo", song.file_no}, {"memUnit", song.unit}};
    auto const reply = co_await invoke("delete_song", args);
    if (expect_ok(reply, fmt::format("delete_song {} (#{} on unit {})", model_.describe(song.id),
                                     song.file_no, song.unit)))
        model_.delete_song(song.id);
}

asio::awaitable<void> Session::rename()
{
    if (auto const song = any_song()) co_await rename_present(*song);
}

asio::awaitable<void> Session::rename_present(Present song, std::string_view why)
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

// Every title the session stores reads as it was written: the encoding repair finds nothing to
// change, on the whole player or in one song, and the check after the step sees nothing written.
asio::awaitable<void> Session::repair_encoding()
{
    auto const all = co_await invoke("repair_all_songs_encoding", ordered_json::object());
    if (expect_ok(all, "repair_all_songs_encoding") && all.value != "[]")
        fail("repair_all_songs_encoding found something to repair: " + all.value);
    auto const song = any_song();
    if (!song) co_return;
    ordered_json const args = {{"fileNo", song->file_no}, {"memUnit", song->unit}};
    auto const one = co_await invoke("repair_song_encoding", args);
    auto const what = fmt::format("repair_song_encoding {} (#{} on unit {})", model_.describe(song->id),
                                  song->file_no, song->unit);
    if (expect_ok(one, what, song->id) && ordered_json::parse(one.value).value("result", "") != "unchanged")
        fail(what + " changed a title that read right: " + one.value);
}

std::pair<std::string, ordered_json> Session::batch_command(bool slug, bool all, ordered_json items)
{
    ordered_json args = ordered_json::object();
    if (!all) args["items"] = std::move(items);
    if (!slug) args["customWords"] = ordered_json::array({"Remix"});
    auto name = fmt::format("batch_{}_{}", slug ? "slug" : "strip", all ? "all_songs" : "songs");
    return {std::move(name), std::move(args)};
}

// Applies one outcome to the song the batch was given; false when its title is not one the
// model gave any song on that unit.
bool Session::apply_outcome(ordered_json const& outcome, std::optional<int> id)
{
    auto const written = outcome["success"].get<bool>() && outcome["error"].get<std::string>().empty();
    if (!id) return !written;
    if (written) model_.songs.at(*id).title = outcome["new_title"].get<std::string>();
    return true;
}

asio::awaitable<void> Session::batch_selected()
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
            fail(
                fmt::format("{} failed for {}: {}", name, model_.describe(chosen[i].id), outcomes[i].dump()));
        if (done.insert(chosen[i].id).second) apply_outcome(outcomes[i], chosen[i].id);
    }
}

asio::awaitable<void> Session::batch_all()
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
            if (song.unit == unit && song.title == original && (!id || numbers_at_start_[song_id] == file_no))
                id = song_id;
        if (!outcome["success"].get<bool>() && interludes_ == 0 &&
            !expected_refusal(outcome["error"].get<std::string>(), id))
            fail(fmt::format("{} failed for '{}': {}", name, original, outcome.dump()));
        if (!apply_outcome(outcome, id))
            fail(
                fmt::format("{} wrote '{}' over #{} on unit {}, listed as '{}', a title no song of the user "
                            "has by then",
                            name, outcome["new_title"].get<std::string>(),
                            outcome["file_no"].get<std::uint32_t>(), unit, original));
    }
}

asio::awaitable<void> Session::create_playlist()
{
    auto const unit = any_unit();
    // a slash in a name, as in "AC/DC", is the name's: the share lists it escaped
    auto const id = ++next_id_;
    auto const name = chance(0.3) ? fmt::format("AC/DC {}", id) : fmt::format("歌单 {}", id);
    ordered_json const args = {{"name", name}, {"memUnit", unit}};
    auto const reply = co_await invoke("create_playlist", args);
    if (expect_ok(reply, fmt::format("create_playlist '{}' on unit {}", name, unit)))
        model_.playlists.push_back({unit, ordered_json::parse(reply.value).get<std::uint32_t>(), name, {}});
}

asio::awaitable<void> Session::add_to_playlist()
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
asio::awaitable<void> Session::add_gone_to_playlist()
{
    auto* playlist = any_playlist();
    if (!playlist) co_return;
    auto const unit = any_unit();
    std::uint32_t unused = 1;
    auto const view = test::PlayerView::of(*player_);   // the loop reads into it: it must outlive the loop
    for (auto const& file : view.units[unit])
        unused = std::max(unused, file.record.file_no + 1);
    auto const name = playlist->name;
    ordered_json const args = {{"songFileNo", unused},
                               {"songMemUnit", unit},
                               {"playlistFileNo", playlist->file_no},
                               {"playlistMemUnit", playlist->unit}};
    auto const reply = co_await invoke("add_song_to_playlist", args);
    note(fmt::format("add_song_to_playlist of #{} on unit {}, which holds no song, to '{}' -> {}{}", unused,
                     unit, name, reply.ok ? "" : "error ", reply.value));
    if (!reply.ok) co_return;
    // A command let in before the add took the player may have stored a song under the number:
    // the add then named that song, as the user's page would show it after a refresh.
    for (auto const& song : present_songs(false))
        if (song.unit == unit && song.file_no == unused)
            for (auto& held : model_.playlists)
                if (held.name == name) held.songs.push_back(song.id);
}

// The user deletes a rule's playlist through the share and makes another in its place, which may
// take its number: the rule's songs must not go into the new one.
asio::awaitable<void> Session::replace_rule_playlist()
{
    auto const unit = any_unit();
    if (!rule_playlist_[unit]) co_return;
    auto const old_name = *rule_playlist_[unit];
    // the client deletes the folder as it lists it now: a name listed before another program
    // rewrote the playlist reaches nothing
    co_await look("PROPFIND", fmt::format("/{}/", webdav::kPlaylistsName));
    auto const gone = co_await request("DELETE", playlist_url(old_name));
    if (!expect_status(gone, 204, fmt::format("share DELETE of the rule's playlist '{}'", old_name)))
        co_return;
    rule_playlist_[unit].reset();
    std::erase_if(model_.playlists, [&](ModelPlaylist const& held) { return held.name == old_name; });
    auto const name = fmt::format("{} 新", old_name);
    ordered_json const args = {{"name", name}, {"memUnit", unit}};
    auto const reply = co_await invoke("create_playlist", args);
    if (expect_ok(reply, fmt::format("create_playlist '{}' on unit {}", name, unit)))
        model_.playlists.push_back({unit, ordered_json::parse(reply.value).get<std::uint32_t>(), name, {}});
}

// A new file in a unit's synced folder, or one taken out: nothing reaches the player.
void Session::add_local()
{
    auto const unit = any_unit();
    auto song = new_song(unit);
    auto const name = file_name(song);
    files_.write(fs::path(fmt::format("sync{}", unit)) / name, song.content);
    local_[unit].emplace(name, std::move(song));
    note(fmt::format("local file '{}' into the folder of unit {}", name, unit));
}

void Session::drop_local()
{
    auto const unit = any_unit();
    if (local_[unit].empty()) return;
    auto const victim =
        std::next(local_[unit].begin(), static_cast<std::ptrdiff_t>(below(local_[unit].size())));
    fs::remove(folder(unit) / victim->first);
    note(fmt::format("local file '{}' out of the folder of unit {}", victim->first, unit));
    local_[unit].erase(victim);
}

// A run leaves each song of its folder in the rule's playlist: the skipped ones it lacks are appended
// after the uploads, in the order the answer names them; of songs sharing a name, the later slot's.
void Session::append_skipped(core::MemUnit unit, ordered_json const& answer)
{
    if (!rule_playlist_[unit]) return;
    auto const view = test::PlayerView::of(*player_);
    for (auto& held : model_.playlists) {
        if (held.unit != unit || held.name != *rule_playlist_[unit]) continue;
        for (auto const& skipped : answer["skipped"]) {
            auto const name = skipped.get<std::string>();
            auto const stored = stored_song_name(name);
            test::HeldFile const* song = nullptr;
            for (auto const& file : view.units[unit]) {
                if (file.record.type != core::kTypeMpg3) continue;
                auto const names = device_song_names(file.record);
                if (std::find(names.begin(), names.end(), stored) != names.end()) song = &file;
            }
            if (!song || (unit == core::kSdCard && song->record.file_no >= 16384)) continue;
            if (append_refused(answer, name)) continue;
            for (auto const& [id, model] : model_.songs)
                if (model.unit == unit && model.content == song->content &&
                    std::find(held.songs.begin(), held.songs.end(), id) == held.songs.end())
                    held.songs.push_back(id);
        }
    }
}

asio::awaitable<void> Session::run_sync()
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
            fail(
                fmt::format("run_sync added '{}', a file its folder does not hold", name.get<std::string>()));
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
    append_skipped(unit, answer);
    auto errors = answer["errors"].get<std::vector<std::string>>();
    std::erase_if(errors, [](std::string const& error) { return error.find("16384") != std::string::npos; });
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

}   // namespace sablo::commands::random_session
