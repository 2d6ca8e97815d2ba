// Steps on the list the page last read: commands given songs as listed, however stale the list.
#include <numeric>
#include <set>

#include "random_session/session.hpp"

// g++ 12 inlines the coroutine frame's allocation through Asio's recycling allocator and then
// warns that Asio's own operator delete does not match it; the pair is Asio's and does match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sablo::commands::random_session {

// Refills page_[unit] from the reply, pairing each entry with the model's song at that number, and
// checks the listed numbers against the player. After a failed reply the page keeps its older
// entries.
asio::awaitable<void> Session::list_songs(core::MemUnit unit)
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
    // Both sides are sets, so the order of the answer and a number listed twice play no part in
    // the comparison.
    std::set<std::uint32_t> held;
    for (auto const& file : view.units[unit])
        if (file.record.type == core::kTypeMpg3) held.insert(file.record.file_no);
    std::set<std::uint32_t> listed;
    auto& shown = page_[unit];
    shown.clear();
    auto const songs = present_songs(false);
    for (auto const& entry : ordered_json::parse(reply.value)) {
        auto const file_no = entry["file_no"].get<std::uint32_t>();
        listed.insert(file_no);
        // Stays empty when no present song of the model has this number; later steps must then do
        // without an id.
        std::optional<int> id;
        for (auto const& song : songs)
            if (song.unit == unit && song.file_no == file_no) id = song.id;
        shown.push_back({entry, id});
    }
    if (listed != held)
        fail(fmt::format("list_songs of unit {} answered numbers [{}], the player holds [{}]", unit,
                         fmt::join(listed, ", "), fmt::join(held, ", ")));
}

// What the page showed of a song, sent beside its number so that the command can tell whether the
// number still holds that song.
ordered_json Session::listed_of(ordered_json const& entry)
{
    return {{"name", entry["name"]}, {"title", entry["title"]}, {"size", entry["size"]}};
}

// The same three fields laid flat next to the number, the form a batch item takes, where a single
// command nests them under "listed". The unit is passed in because such a batch comes from one
// unit's page.
ordered_json Session::batch_item_of(ordered_json const& entry, core::MemUnit unit)
{
    return {{"fileNo", entry["file_no"]},
            {"memUnit", unit},
            {"name", entry["name"]},
            {"title", entry["title"]},
            {"size", entry["size"]}};
}

// Draws the unit first, so an empty page there gives nothing even when the other unit has entries.
// The entry is returned as a copy and outlives a refill of page_ during a later await.
std::optional<Session::Shown> Session::any_shown()
{
    auto const unit = any_unit();
    if (page_[unit].empty()) return std::nullopt;
    return page_[unit][below(page_[unit].size())];
}

// The song reads as the entry listed it (stored name, title and size): nothing the page showed
// tells it from the song listed, so a command given the entry rightly takes it.
bool Session::reads_as_listed(ordered_json const& entry, int id) const
{
    // The id must be in the model, since at() throws otherwise. The file number is left out of the
    // comparison on purpose of the rule above: a look-alike under any number passes.
    auto const& song = model_.songs.at(id);
    return entry["name"].get<std::string>() == song.name && entry["title"].get<std::string>() == song.title &&
           entry["size"].get<std::uint64_t>() == song.content.size();
}

// A refusal of a song still as the page listed it, or a change of another, is a fault.
void Session::check_listed_answer(Reply const& reply, Shown const& shown, std::string const& what)
{
    auto const unit = shown.entry["mem_unit"].get<core::MemUnit>();
    auto const file_no = shown.entry["file_no"].get<std::uint32_t>();
    // Goes on only for a refusal saying the item has changed ("已变更"); the callers deal with other
    // errors.
    if (reply.ok || reply.value.find("已变更") == std::string::npos) return;
    // Without a model id, or with the song gone or pinned, there is no ground to call the refusal
    // wrong.
    if (!shown.id || !present(*shown.id) || pinned_.contains(*shown.id)) return;
    for (auto const& song : present_songs(false))
        if (song.id == *shown.id && song.unit == unit && song.file_no == file_no &&
            model_.songs.at(song.id).title == shown.entry["title"].get<std::string>() && interludes_ == 0)
            fail(fmt::format("{} refused a song still as listed: {}", what, reply.value));
}

asio::awaitable<void> Session::delete_listed()
{
    auto const shown = any_shown();
    if (!shown || (shown->id && pinned_.contains(*shown->id))) co_return;
    // Pinned before the command is awaited: steps that test pinned_, such as this one and
    // rename_listed, then leave the song alone. A nested step (depth_ above 0) adds no pin.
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
        // A changed song and a lack of room are acceptable refusals. In either case the model
        // stays as it was.
        if (reply.value.find("已变更") == std::string::npos && !refused_for_room(reply.value))
            fail(fmt::format("{} failed: {}", what, reply.value));
        co_return;
    }
    // the song the page listed is the one gone, or one that reads as it did; any other gone is
    // the model's to name
    if (shown->id && model_.songs.contains(*shown->id) && !present(*shown->id)) {
        // Success alone does not move the model; the song must also be absent from the player.
        model_.delete_song(*shown->id);
        co_return;
    }
    // The listed song itself is still present or unknown. The list may have been stale and the
    // number may have passed to a song with the same name, title and size, so look for such a song
    // that the model has and the player lacks.
    auto const unit = entry["mem_unit"].get<core::MemUnit>();
    for (auto const& [id, song] : model_.songs)
        if (song.unit == unit && reads_as_listed(entry, id) && !present(id)) {
            // This erases the element the loop stands on, so the return must follow at once.
            model_.delete_song(id);
            co_return;
        }
    // A listed song that the model has already dropped passes quietly. With no id, or with the
    // song still in the model, a success that removed nothing recognisable is reported.
    if (!shown->id || model_.songs.contains(*shown->id))
        fail(fmt::format("{} answered success, but the listed song is still there", what));
}

asio::awaitable<void> Session::rename_listed()
{
    auto const shown = any_shown();
    // Unlike a delete, a rename needs an id the model knows, because the new title has to be
    // recorded somewhere.
    if (!shown || !shown->id || pinned_.contains(*shown->id) || !model_.songs.contains(*shown->id)) co_return;
    if (depth_ == 0) pinned_.insert(*shown->id);
    auto const& entry = shown->entry;
    // The counter makes each title new: with next_id_ at 41 the title ends in 42, so a rename
    // never repeats the current title by chance of the draw.
    auto const title = fmt::format("{} {}", kTitles[below(kTitles.size())], ++next_id_);
    ordered_json const args = {{"fileNo", entry["file_no"]},
                               {"memUnit", entry["mem_unit"]},
                               {"newTitle", title},
                               {"listed", listed_of(entry)}};
    auto const what = fmt::format("rename_song of the listed '{}' (#{} on unit {}) to '{}'",
                                  entry["title"].get<std::string>(), entry["file_no"].get<std::uint32_t>(),
                                  entry["mem_unit"].get<int>(), title);
    auto const reply = co_await invoke("rename_song", args);
    note(fmt::format("{} -> {}{}", what, reply.ok ? "" : "error ", reply.value));
    check_listed_answer(reply, *shown, what);
    if (reply.ok) {
        // Written after the answer, so a refused rename leaves the old title in the model.
        model_.songs.at(*shown->id).title = title;
        co_return;
    }
    // A refusal is accepted when it says the song has changed or when expected_refusal recognises
    // it for this song.
    bool const expected =
        reply.value.find("已变更") != std::string::npos || expected_refusal(reply.value, shown->id);
    if (!expected) fail(fmt::format("{} failed: {}", what, reply.value));
}

// The window's batch delete of a run of neighbouring songs, as the page listed them: past 200 of
// them, the songs behind must stay in sight.
asio::awaitable<void> Session::delete_run()
{
    auto const unit = any_unit();
    // Lists afresh, so that the run is made of neighbours as they stand now.
    co_await list_songs(unit);
    auto const& shown = page_[unit];
    if (shown.empty()) co_return;
    // Between 20 and 259 songs, cut to what the page has. From 300 songs and a length of 250, the
    // start falls in 0 to 50; a page of 5 is taken whole, starting at 0.
    auto const length = std::min(shown.size(), 20 + below(240));
    auto const first = below(shown.size() - length + 1);
    auto songs = ordered_json::array();
    // Runs parallel to the items sent. The ids are kept apart because shown refers to page_
    // itself, which may be refilled while the command is awaited.
    std::vector<std::optional<int>> ids;
    for (std::size_t i = first; i < first + length; ++i) {
        songs.push_back(batch_item_of(shown[i].entry, unit));
        ids.push_back(shown[i].id);
        if (shown[i].id) pinned_.insert(*shown[i].id);
    }
    ordered_json const args = {{"songs", songs}};
    auto const reply = co_await invoke("delete_song", args);
    auto const what = fmt::format("delete_song of {} listed neighbours on unit {}", length, unit);
    if (!expect_ok(reply, what)) co_return;
    auto const outcomes = ordered_json::parse(reply.value);
    // Outcomes answer the items by position, so outcome i belongs to ids[i].
    for (std::size_t i = 0; i < outcomes.size() && i < ids.size(); ++i) {
        auto const error = outcomes[i]["error"].get<std::string>();
        if (outcomes[i]["success"].get<bool>()) {
            // The song may have left the model during the await, or have had no id at all.
            if (ids[i] && model_.songs.contains(*ids[i])) model_.delete_song(*ids[i]);
        } else if (!refused_for_room(error)) {
            fail(fmt::format("{}: #{} failed: {}", what, outcomes[i]["file_no"].get<std::uint32_t>(), error));
        }
    }
    // A second listing drops the deleted entries from the page and compares the numbers again,
    // which is what shows whether the songs behind the run are still listed.
    co_await list_songs(unit);
}

// The window's batch delete naming a listed song twice: the song goes once, the room it gives
// back counts once, and the repeat answers as the first did.
asio::awaitable<void> Session::delete_repeated()
{
    auto const unit = any_unit();
    co_await list_songs(unit);
    // A copy, not a reference: the ids are read again after the delete is awaited, when page_ may
    // have changed.
    auto const shown = page_[unit];
    if (shown.empty()) co_return;
    // Shuffling all indexes and keeping the first few gives one to three distinct entries, so the
    // only repeat is the one inserted below.
    std::vector<std::size_t> picked(shown.size());
    std::iota(picked.begin(), picked.end(), std::size_t{0});
    std::shuffle(picked.begin(), picked.end(), rng_);
    picked.resize(1 + below(std::min<std::size_t>(shown.size(), 3)));
    auto const repeated = picked[below(picked.size())];
    // The position runs from 1 to the size, never 0. With [7, 2, 5] and 2 repeated, position 3
    // appends it, giving [7, 2, 5, 2].
    picked.insert(picked.begin() + static_cast<std::ptrdiff_t>(1 + below(picked.size())), repeated);
    auto songs = ordered_json::array();
    for (auto const index : picked) {
        songs.push_back(batch_item_of(shown[index].entry, unit));
        if (shown[index].id) pinned_.insert(*shown[index].id);
    }
    ordered_json const args = {{"songs", songs}};
    auto const reply = co_await invoke("delete_song", args);
    auto const what = fmt::format("delete_song of {} on unit {}", songs.dump(), unit);
    if (!expect_ok(reply, what)) co_return;
    auto const outcomes = ordered_json::parse(reply.value);
    // The loop below indexes outcomes by item position, so the counts must agree first.
    if (outcomes.size() != picked.size()) {
        fail(fmt::format("{}: {} outcomes for {} items", what, outcomes.size(), picked.size()));
        co_return;
    }
    for (std::size_t i = 0; i < picked.size(); ++i) {
        // Position of the first item with the same index. In [7, 2, 5, 2], i = 3 finds 1, so
        // outcome 3 is compared with outcome 1; for an item that is its own first, nothing is
        // compared.
        auto const first =
            static_cast<std::size_t>(std::find(picked.begin(), picked.end(), picked[i]) - picked.begin());
        if (first != i && outcomes[i] != outcomes[first])
            fail(fmt::format("{}: the repeat answered {}, the first {}", what, outcomes[i].dump(),
                             outcomes[first].dump()));
        auto const id = shown[picked[i]].id;
        auto const error = outcomes[i]["error"].get<std::string>();
        if (outcomes[i]["success"].get<bool>()) {
            // The repeat reports success as well, but by then its song has left the model, and the
            // check skips it.
            if (id && model_.songs.contains(*id)) model_.delete_song(*id);
        } else if (!refused_for_room(error)) {
            fail(fmt::format("{}: #{} failed: {}", what, outcomes[i]["file_no"].get<std::uint32_t>(), error));
        }
    }
    co_await list_songs(unit);
}

// The page lists a playlist; a share client deletes it and makes another, which may take its
// number; the page then adds a song to the playlist it listed. Nothing may land in the new one.
asio::awaitable<void> Session::add_to_replaced_playlist()
{
    if (depth_ > 0) co_return;
    auto const* chosen = any_playlist();
    // The playlist named in rule_playlist_ for its unit is never the one deleted here.
    if (!chosen || rule_playlist_[chosen->unit] == chosen->name) co_return;
    // Taken by value: the model's entry for this playlist is erased below, while its name, number
    // and unit are still needed for the late command.
    auto const listed = *chosen;
    // Chosen before anything is deleted, so a library without a song leaves the playlist
    // untouched.
    auto const song = any_song();
    if (!song) co_return;
    // the client deletes the folder as it lists it now
    co_await look("PROPFIND", fmt::format("/{}/", webdav::kPlaylistsName));
    auto const gone = co_await request("DELETE", playlist_url(listed.name));
    if (!expect_status(gone, 204, fmt::format("share DELETE of playlist '{}'", listed.name))) co_return;
    std::erase_if(model_.playlists, [&](ModelPlaylist const& held) { return held.name == listed.name; });
    auto const name = fmt::format("歌单 {}", ++next_id_);
    auto const made = co_await request("MKCOL", playlist_url(name));
    note(fmt::format("share MKCOL '{}' after deleting '{}' (#{} on unit {}) -> {}", name, listed.name,
                     listed.file_no, listed.unit, made.status));
    // The reply is not used to learn the new playlist's number. It is read back from the player by
    // title, which the counter makes distinct, and enters the model with no songs.
    if (made.status == 201) {
        auto const view = test::PlayerView::of(*player_);
        for (core::MemUnit unit : {core::kInternalMemory, core::kSdCard})
            for (auto const& file : view.units[unit])
                if (file.record.type == core::kTypePls && file.record.title == name)
                    model_.playlists.push_back({unit, file.record.file_no, name, {}});
    } else if (!refused_for_room(made.body)) {
        // Lack of room is an acceptable answer. The step goes on without a new playlist, and the
        // add must still be refused.
        fail(fmt::format("share MKCOL '{}' answered {} {}", name, made.status, made.body));
    }
    // The number is the old one. If the deleted playlist was #17 and the new one took #17, only
    // the listed name tells them apart.
    ordered_json const args = {{"songFileNo", song->file_no},
                               {"songMemUnit", song->unit},
                               {"playlistFileNo", listed.file_no},
                               {"playlistMemUnit", listed.unit},
                               {"listedPlaylist", {{"name", listed.name}}}};
    auto const reply = co_await invoke("add_song_to_playlist", args);
    auto const what = fmt::format("add_song_to_playlist {} to the listed '{}' (#{} on unit {})",
                                  model_.describe(song->id), listed.name, listed.file_no, listed.unit);
    note(fmt::format("{} -> {}{}", what, reply.ok ? "" : "error ", reply.value));
    // Neither branch adds the song to the model, so an entry that did land in the new playlist
    // would also show up as a difference there.
    if (reply.ok)
        fail(fmt::format("{} answered success, though the playlist is gone", what));
    else if (reply.value.find("这个歌单已变更") == std::string::npos)
        fail(fmt::format("{} failed for another reason: {}", what, reply.value));
}

// The page adds some of the songs it listed, one perhaps twice, to a playlist in one command:
// each song still as listed goes in once, in the order given; any other is refused with why.
asio::awaitable<void> Session::batch_add_listed()
{
    auto* playlist = any_playlist();
    if (!playlist) co_return;
    // Kept as a copy because only the name is used after the await, when the pointer may no longer
    // lead to the playlist.
    auto const name = playlist->name;
    auto const listed_playlist = ordered_json{{"name", name}};
    std::vector<Shown> chosen;
    // One to five draws, each of which may hit an empty page or an entry already drawn, so the
    // batch may be shorter, repeat a song or mix both units.
    for (auto count = 1 + below(5); count > 0; --count)
        if (auto shown = any_shown()) chosen.push_back(*shown);
    if (chosen.empty()) co_return;
    // Makes a repeat likely enough to be met often, instead of leaving it to the draws.
    if (chance(0.3)) chosen.push_back(chosen.front());
    auto songs = ordered_json::array();
    for (auto const& shown : chosen) {
        if (shown.id && depth_ == 0) pinned_.insert(*shown.id);
        auto item = listed_of(shown.entry);
        // Number and unit come from the entry, not from one unit for the batch, as the draws may
        // have mixed them.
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
    // A refused song is told inside the array of outcomes; an error for the whole command is a
    // failure.
    if (!reply.ok) {
        fail(fmt::format("{} failed: {}", what, reply.value));
        co_return;
    }
    auto const answer = ordered_json::parse(reply.value);
    if (answer.size() != chosen.size()) {
        fail(fmt::format("{} answered {} outcomes", what, answer.size()));
        co_return;
    }
    // Unit and number of each song that went in, since the same number can exist on both units.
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
            // Wrapped as a failed reply so that check_listed_answer, which judges single commands,
            // can judge one item of a batch.
            Reply const refused{false, error};
            check_listed_answer(refused, chosen[i], fmt::format("{}: {}", what, song));
            // Accepted reasons are a changed song, an error text containing 16384, and a lack of
            // room.
            bool const explained = error.find("这首歌曲已变更") != std::string::npos ||
                                   error.find("16384") != std::string::npos || refused_for_room(error);
            if (!explained) fail(fmt::format("{}: {} refused: {}", what, song, error));
            continue;
        }
        // A repeated item may answer success but is recorded once: #3, #8, #3 adds two songs. A
        // refused item never reaches this set, so it does not hide a later success for the same
        // number.
        if (!added.insert({unit, file_no}).second) continue;
        // what the number holds now is what went in: the song listed there, or one that reads as
        // it did
        std::optional<int> held;
        for (auto const& present : present_songs(false))
            if (present.unit == unit && present.file_no == file_no) held = present.id;
        // When the page had no id for the entry, the two optionals differ and the song now held
        // must read as listed. A number that holds no known song fails as well.
        if (!held || (held != chosen[i].id && !reads_as_listed(entry, *held))) {
            fail(fmt::format("{}: {} answered success, but the number holds another song", what, song));
            continue;
        }
        // The playlist is looked up again by name because the list may have changed during the
        // await. Appending in item order keeps the model in the order given.
        for (auto& kept : model_.playlists)
            if (kept.name == name) kept.songs.push_back(*held);
    }
}

}   // namespace sablo::commands::random_session
