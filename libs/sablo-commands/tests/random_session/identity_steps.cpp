// Steps on what a name the share gave stays bound to: across a reconnect of the player, a folder
// made under a playlist's name, and the ETag each listed name carries.
#include <algorithm>

#include "random_session/session.hpp"
#include "sablo/core/api/upload_header.hpp"

// g++ 12 inlines the coroutine frame's allocation through Asio's recycling allocator and then
// warns that Asio's own operator delete does not match it; the pair is Asio's and does match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sablo::commands::random_session {

// The user disconnects and connects again (断开, 连接), or connects while connected.
asio::awaitable<void> Session::reconnect(bool close_first)
{
    if (close_first) {
        auto const closed = co_await invoke("close_device", ordered_json::object());
        note(fmt::format("close_device -> {}", closed.value));
        if (!closed.ok) fail(fmt::format("close_device answered {}", closed.value));
    }
    auto const opened = co_await invoke("open_device", ordered_json::object());
    note(fmt::format("open_device -> {}{}", opened.ok ? "" : "error ", opened.value));
    if (!opened.ok) fail(fmt::format("open_device answered {}", opened.value));
}

// While the app has let the player go, another program deletes the listed song and stores
// another of its name and size, which may take its number. Its host's clock is not this one's: a
// namesake stored in the same second with the same name, size and length is the same record.
asio::awaitable<void> Session::other_program_replaces(ListedName listed, core::MemUnit unit)
{
    auto const songs = present_songs(false);
    auto const held =
        std::find_if(songs.begin(), songs.end(), [&](Present const& song) { return song.id == listed.id; });
    if (held == songs.end()) co_return;
    auto const kept = model_.songs.at(held->id);
    test::Commands other;
    other.context.usb_host = &bus_;
    auto const say = [&](std::string const& what, Reply const& reply) {
        note(fmt::format("another program: {} -> {}{}", what, reply.ok ? "" : "error ", reply.value));
        if (!reply.ok && !expected_refusal(reply.value))
            fail(fmt::format("another program's {} failed: {}", what, reply.value));
        return reply.ok;
    };
    auto const opened = co_await other.dispatcher.invoke("open_device", "{}");
    if (!say("open_device", opened)) co_return;
    ordered_json const gone = {{"fileNo", held->file_no}, {"memUnit", unit}};
    auto const deleted = co_await other.dispatcher.invoke("delete_song", gone.dump());
    if (say(fmt::format("delete_song {}", model_.describe(held->id)), deleted)) {
        model_.delete_song(held->id);
        auto song = new_song(unit, kept.content.size());
        song.name = kept.name;
        auto const name = file_name(song);
        if (song.name == "D:\\" + name && name.find('/') == std::string::npos) {
            song.title =
                core::build_upload_header(std::span<std::uint8_t const>(song.content), name, {}).record.title;
            auto const path = files_.write(name, song.content);
            ordered_json const args = {{"path", path}, {"memUnit", unit}};
            auto const modes = player_->modes();
            auto stamped = modes;
            stamped.keep_host_mod_date = false;
            player_->set_modes(stamped);
            other_host_clock_ = std::max(other_host_clock_ + 1, player_->clock() + 7 * 86'400);
            player_->set_clock(other_host_clock_);
            auto const stored = co_await other.dispatcher.invoke("upload_song", args.dump());
            player_->set_modes(modes);
            if (say(fmt::format("upload_song of a namesake '{}'", name), stored))
                model_.add_song(std::move(song));
        }
    }
    auto const closed = co_await other.dispatcher.invoke("close_device", "{}");
    say("close_device", closed);
}

// A client lists a unit's folder and the player is connected again, perhaps after the client
// deleted a listed song (its retry comes after) or after another program changed the player while
// the app had let it go: each name still reaches the song it was listed for, or nothing.
asio::awaitable<void> Session::share_name_after_reconnect()
{
    if (depth_ > 0) co_return;
    auto const running = std::exchange(step_running_, false);
    auto const unit = any_unit();
    auto const names = co_await list_names(unit);
    std::vector<ListedName> held;
    for (auto const& name : names)
        if (name.id && held_now(*name.id)) held.push_back(name);
    auto const before = below(3);
    bool const close_first = chance(0.7);
    std::optional<std::string> deleted;
    if (!held.empty() && before == 1) {
        auto const target = held[below(held.size())];
        if (auto const removed = co_await delete_by_name(target.href, *target.id)) {
            model_.delete_song(*removed);
            deleted = target.href;
        }
    }
    // the song another program replaces was perhaps retitled in place first, which moves its date
    if (close_first && !held.empty() && before == 2 && chance(0.5)) {
        auto const target = held[below(held.size())];
        auto const songs = present_songs(false);
        if (auto const song = std::find_if(songs.begin(), songs.end(),
                                           [&](Present const& present) { return present.id == *target.id; });
            song != songs.end() && !pinned_.contains(song->id))
            co_await rename_present(*song, fmt::format(" after the client listed '{}'", target.href));
        held = {target};
    }
    if (close_first) {
        auto const closed = co_await invoke("close_device", ordered_json::object());
        note(fmt::format("close_device -> {}", closed.value));
        if (!held.empty() && before == 2) co_await other_program_replaces(held[below(held.size())], unit);
        co_await reconnect(false);
    } else {
        co_await reconnect(false);
    }
    if (deleted) {
        auto const what = fmt::format("share DELETE '{}' sent again after a reconnect", *deleted);
        auto const files = held_files();
        expect_gone(co_await look("DELETE", *deleted), what);
        if (held_files() != files) fail(fmt::format("{} changed the player", what));
    }
    if (!held.empty()) co_await request_listed(held[below(held.size())], "a reconnect");
    co_await check_names(names, "a reconnect");
    step_running_ = running;
}

// A client makes sure a playlist's folder exists, as a copy tool does before it copies into one:
// the name is taken, so nothing is made, also after a look at the folders' own entry. A folder
// under a new name is an empty playlist, which the URL answered 201 for reaches.
asio::awaitable<void> Session::share_mkcol_over_playlist()
{
    if (depth_ > 0) co_return;
    auto const* chosen = any_playlist();
    if (!chosen) co_return;
    auto const name = chosen->name;
    auto const running = std::exchange(step_running_, false);
    // listed, the playlist's own name reaches one of that name
    co_await look("PROPFIND", fmt::format("/{}/", webdav::kPlaylistsName));
    if (chance(0.5)) co_await look("PROPFIND", fmt::format("/{}/", webdav::kPlaylistsName), "0");
    auto const url = fmt::format("/{}/{}", webdav::kPlaylistsName, test::client_segment(name));
    auto const what = fmt::format("share MKCOL '{}' over a playlist of that name", url);
    auto const before = held_files();
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const spelled = chance(0.5) ? url : url + "/";
    auto const refused = co_await request("MKCOL", spelled);
    expect_status(refused, 405, what);
    if (held_files() != before) fail(fmt::format("{} changed the player", what));
    co_await make_playlist_by_mkcol();
    step_running_ = running;
}

// A client makes a folder of a name no playlist has, makes it again (405, nothing made), fills it
// and deletes it; the playlist it was made after keeps its entries throughout.
asio::awaitable<void> Session::make_playlist_by_mkcol()
{
    auto const name = fmt::format("新 {}", next_id_++);
    if (std::any_of(model_.playlists.begin(), model_.playlists.end(),
                    [&](ModelPlaylist const& p) { return p.name == name; }))
        co_return;
    auto const url = fmt::format("/{}/{}", webdav::kPlaylistsName, test::client_segment(name));
    auto const what = fmt::format("share MKCOL '{}'", url);
    if (!expect_status(co_await request("MKCOL", url), 201, what)) co_return;
    std::optional<std::uint32_t> file_no;
    auto const view = test::PlayerView::of(*player_);
    for (auto const& file : view.units[core::kInternalMemory])
        if (file.record.type == core::kTypePls && file.record.title == name) file_no = file.record.file_no;
    if (!file_no) {
        fail(fmt::format("{}: the player holds no new playlist", what));
        co_return;
    }
    model_.playlists.push_back({core::kInternalMemory, *file_no, name, {}});
    auto const made_one = [&]() -> ModelPlaylist& {
        return *std::find_if(model_.playlists.begin(), model_.playlists.end(),
                             [&](ModelPlaylist const& p) { return p.unit == 0 && p.file_no == *file_no; });
    };
    auto const before = held_files();
    auto const again = co_await look("MKCOL", url);
    expect_status(again, 405, fmt::format("{} made again", what));
    if (held_files() != before) fail(fmt::format("{} made again changed the player", what));
    auto const listing = co_await look("PROPFIND", url + "/");
    if (listing.status != 207 || !test::listed_files(listing.body).empty())
        fail(fmt::format("{}: its folder answers {} with {} songs", what, listing.status,
                         test::listed_files(listing.body).size()));
    if (model_.songs.size() < max_songs_) {
        auto song = new_song(core::kInternalMemory);
        song.name = "D:\\" + name;
        song.title =
            core::build_upload_header(std::span<std::uint8_t const>(song.content), name, {}).record.title;
        // the share stores it under the playlist's name, as it does every song put into a playlist
        auto const put = co_await request("PUT", playlist_url(name), body_of(song));
        bool const stored_only = stored_without_entry(put);
        if (expect_status(put, 201, fmt::format("share PUT into the playlist '{}' it made", url))) {
            made_one().songs.push_back(song.id);
            model_.add_song(std::move(song));
        } else if (stored_only) {
            model_.add_song(std::move(song));
        }
    }
    auto const removed = co_await request("DELETE", url);
    if (expect_status(removed, 204, fmt::format("share DELETE '{}' of the playlist it made", url)))
        std::erase_if(model_.playlists,
                      [&](ModelPlaylist const& p) { return p.unit == 0 && p.file_no == *file_no; });
}

// The hrefs a playlist's folder lists the song under, in entry order, told from another song of
// its number and size by their bytes.
asio::awaitable<std::vector<std::string>> Session::hrefs_of_song(std::string const& folder,
                                                                 Present const& song)
{
    auto const body = body_of(model_.songs.at(song.id));
    auto const listing = co_await look("PROPFIND", folder);
    std::vector<std::string> hrefs;
    for (auto const& file : test::listed_files(listing.body)) {
        if (file.file_no != song.file_no || file.size != body.size()) continue;
        auto const got = co_await look("GET", file.href);
        if (got.body == body) hrefs.push_back(file.href);
    }
    co_return hrefs;
}

// The app adds the song to the playlist until it holds it twice; false when an add was refused.
asio::awaitable<bool> Session::hold_twice(std::string const& playlist, Present const& song)
{
    auto* held = &*std::find_if(model_.playlists.begin(), model_.playlists.end(),
                                [&](ModelPlaylist const& p) { return p.name == playlist; });
    while (std::count(held->songs.begin(), held->songs.end(), song.id) < 2) {
        ordered_json const args = {{"songFileNo", song.file_no},
                                   {"songMemUnit", song.unit},
                                   {"playlistFileNo", held->file_no},
                                   {"playlistMemUnit", held->unit}};
        auto const reply = co_await invoke("add_song_to_playlist", args);
        if (!expect_ok(reply, fmt::format("add_song_to_playlist {} to '{}' again", model_.describe(song.id),
                                          playlist)))
            co_return false;
        held = &*std::find_if(model_.playlists.begin(), model_.playlists.end(),
                              [&](ModelPlaylist const& p) { return p.name == playlist; });
        held->songs.push_back(song.id);
    }
    co_return true;
}

// A playlist holds a song twice, listed under two names: a DELETE of one name takes out the entry
// it was listed for alone, also after a look at the folder's own entry; its retry finds nothing,
// and the other name still reaches the song.
asio::awaitable<void> Session::share_remove_one_of_twice()
{
    if (depth_ > 0) co_return;
    auto const* playlist = any_playlist();
    auto const song = any_song();
    if (!playlist || !song || (song->unit == core::kSdCard && song->file_no >= 16384)) co_return;
    auto const name = playlist->name;
    if (std::count_if(model_.playlists.begin(), model_.playlists.end(),
                      [&](ModelPlaylist const& p) { return p.name == name; }) != 1)
        co_return;
    auto const running = std::exchange(step_running_, false);
    if (co_await hold_twice(name, *song)) {
        // the folder as the playlists list it now
        co_await look("PROPFIND", fmt::format("/{}/", webdav::kPlaylistsName));
        auto const hrefs = co_await hrefs_of_song(playlist_url(name), *song);
        auto& held = *std::find_if(model_.playlists.begin(), model_.playlists.end(),
                                   [&](ModelPlaylist const& p) { return p.name == name; });
        auto const times = std::count(held.songs.begin(), held.songs.end(), song->id);
        if (static_cast<std::ptrdiff_t>(hrefs.size()) != times) {
            fail(fmt::format("playlist '{}' lists {} {} times, it holds it {} times", name,
                             model_.describe(song->id), hrefs.size(), times));
        } else {
            auto const which = below(hrefs.size());
            if (chance(0.5)) co_await look("PROPFIND", playlist_url(name), "0");
            auto const what = fmt::format("share DELETE '{}' ({}, entry {} of {})", hrefs[which],
                                          model_.describe(song->id), which + 1, hrefs.size());
            auto const removed = co_await request("DELETE", hrefs[which]);
            if (expect_status(removed, 204, what)) {
                auto at = held.songs.begin();
                for (std::size_t seen = 0;; ++at)
                    if (*at == song->id && seen++ == which) break;
                held.songs.erase(at);
                auto const before = held_files();
                auto const retried = co_await look("DELETE", hrefs[which]);
                expect_gone(retried, fmt::format("{} sent again", what));
                if (held_files() != before) fail(fmt::format("{} sent again changed the player", what));
                auto const& other = hrefs[which == 0 ? 1 : 0];
                auto const got = co_await look("GET", other);
                if (got.status != 200 || got.body != body_of(model_.songs.at(song->id)))
                    fail(fmt::format("after {}: '{}' answers {} with {} bytes", what, other, got.status,
                                     got.body.size()));
            }
        }
    }
    step_running_ = running;
}

// Each name the unit folders list now, with its ETag and what it reaches.
asio::awaitable<std::map<std::string, Session::Tagged>> Session::tagged_names()
{
    std::map<std::string, Tagged> names;
    auto const songs = present_songs(false);
    for (core::MemUnit unit : {core::kInternalMemory, core::kSdCard}) {
        auto const listing = co_await look("PROPFIND", unit_url(unit));
        auto const view = test::PlayerView::of(*player_);
        for (auto const& file : test::listed_files(listing.body))
            if (auto const* held = view.by_number(unit, file.file_no, core::kTypeMpg3)) {
                auto const song = std::find_if(songs.begin(), songs.end(), [&](Present const& present) {
                    return present.unit == unit && present.file_no == file.file_no;
                });
                names[file.href] = {file.etag, held->record, held->content,
                                    song == songs.end() ? std::nullopt : std::optional(song->id)};
            }
    }
    co_return names;
}

// A listed name's ETag changes when the song it reaches changes, also for a song stored again with
// the same bytes in the same second, and what it says of the record stays while the record is
// untouched: a copy tool that compares ETags fetches what changed. Only the share's mark may move
// for a record that reads the same: a delete of its number was told, and the player may hold a
// new record of the same bytes.
asio::awaitable<void> Session::check_etags()
{
    auto now = co_await tagged_names();
    for (auto const& [href, was] : tagged_) {
        auto const is = now.find(href);
        if (is == now.end()) continue;
        bool const other_song = is->second.content != was.content ||
                                is->second.record.file_no != was.record.file_no || is->second.id != was.id;
        if (other_song && is->second.etag == was.etag)
            fail(fmt::format("'{}' kept its ETag {} though it now reaches #{} instead of #{}", href, was.etag,
                             is->second.record.file_no, was.record.file_no));
        auto const unmarked = [](std::string const& etag) { return etag.substr(0, etag.rfind('-')); };
        if (!other_song && is->second.record == was.record && unmarked(is->second.etag) != unmarked(was.etag))
            fail(fmt::format("'{}' changed its ETag from {} to {} though its song did not change", href,
                             was.etag, is->second.etag));
    }
    tagged_ = std::move(now);
}

}   // namespace sablo::commands::random_session
