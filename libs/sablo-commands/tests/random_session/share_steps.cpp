// Steps a client takes through the share: puts, deletes and repeats by the names it listed.
#include <algorithm>
#include <iterator>

#include "random_session/session.hpp"
#include "sablo/core/api/upload_header.hpp"

// g++ 12 inlines the coroutine frame's allocation through Asio's recycling allocator and then
// warns that Asio's own operator delete does not match it; the pair is Asio's and does match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sablo::commands::random_session {

// A PUT under a name a client may send: one the share lists back is found again under its URL
// (or, clashing, once under a name of its own); one it cannot is refused and stores nothing.
asio::awaitable<void> Session::put()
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

asio::awaitable<void> Session::put_into_playlist()
{
    auto* playlist = any_playlist();
    if (!playlist || model_.songs.size() >= max_songs_) co_return;
    auto const name = playlist->name;
    // the share stores it under the playlist's name: such songs share one name and title
    auto song = new_song(core::kInternalMemory);
    song.name = "D:\\" + name;
    song.title =
        core::build_upload_header(std::span<std::uint8_t const>(song.content), name, {}).record.title;
    // the client puts into the folder as it lists it now: a name listed before another program
    // rewrote the playlist reaches nothing
    co_await look("PROPFIND", fmt::format("/{}/", webdav::kPlaylistsName));
    auto const response = co_await request("PUT", playlist_url(name), body_of(song));
    bool const stored_only = stored_without_entry(response);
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

// A client lists the folder and deletes a song under the name it was listed by: that song goes,
// whatever was stored meanwhile.
asio::awaitable<void> Session::share_delete()
{
    auto const song = any_song();
    if (!song) co_return;
    auto const href = co_await unit_href(*song);
    if (!href) co_return;
    auto const removed = co_await delete_by_name(*href, song->id);
    if (!removed) co_return;
    model_.delete_song(*removed);
    if (depth_ == 0) co_await list_songs(song->unit);
}

// The name the song's unit folder lists it by; a fault when the folder lists it other than once.
asio::awaitable<std::optional<std::string>> Session::unit_href(Present const& song)
{
    auto href =
        co_await listed_href(unit_url(song.unit), song.file_no, model_.songs.at(song.id).content.size());
    if (!href)
        fail(fmt::format("the folder of unit {} does not list {} once", song.unit, model_.describe(song.id)));
    co_return href;
}

// A DELETE by a listed name, told once what it let in ran: it reaches the song a PUT stored under
// the name since, or the one listed, and answers 404 once that song is gone. The song it removed.
asio::awaitable<std::optional<int>> Session::delete_by_name(std::string const& href, int listed)
{
    auto const response = co_await request("DELETE", href);
    auto const reached = reached_by(href, listed);
    auto const what = fmt::format("share DELETE '{}' ({})", href, model_.describe(reached));
    if (!model_.songs.contains(reached)) {
        expect_gone(response, what);
        co_return std::nullopt;
    }
    if (!expect_status(response, 204, what)) co_return std::nullopt;
    co_return reached;
}

asio::awaitable<void> Session::share_remove_from_playlist()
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
    // the client removes the song under the name the playlist's folder lists it by, the folder as
    // the playlists list it now: a name listed before another program rewrote it reaches nothing
    co_await look("PROPFIND", fmt::format("/{}/", webdav::kPlaylistsName));
    auto const body = body_of(model_.songs.at(id));
    auto const href = co_await listed_href(playlist_url(name), held->file_no, body.size(), false, &body);
    if (!href) {
        fail(fmt::format("playlist '{}' does not list {}", name, model_.describe(id)));
        co_return;
    }
    auto const response = co_await request("DELETE", *href);
    if (!expect_status(response, 204, fmt::format("share DELETE '{}' from playlist '{}'", *href, name)))
        co_return;
    // the name listed last for the song stands for its last entry, and for that entry alone
    for (auto& kept : model_.playlists)
        if (kept.name == name)
            if (auto const last = std::find(kept.songs.rbegin(), kept.songs.rend(), id);
                last != kept.songs.rend())
                kept.songs.erase(std::next(last).base());
    // a name the playlist never held (no record has number 0), and a playlist that is not there:
    // nothing to remove, and nothing a client should send again
    auto const files = held_files();
    for (auto const& url : {playlist_url(name) + "none%20(0).mp3",
                            fmt::format("/{}/none%20(0)/none.mp3", webdav::kPlaylistsName)}) {
        auto const what = fmt::format("share DELETE '{}' of a name no playlist holds", url);
        expect_gone(co_await look("DELETE", url), what);
        if (held_files() != files) fail(fmt::format("{} changed the player", what));
    }
}

// The share stopped: no request through it changes the player, and a new start lists afresh.
asio::awaitable<void> Session::share_stopped()
{
    if (depth_ > 0) co_return;
    auto const running = std::exchange(step_running_, false);
    share_stopped_->store(true);
    auto song = new_song(any_unit());
    auto const put =
        co_await request("PUT", unit_url(song.unit) + test::client_segment(file_name(song)), body_of(song));
    expect_status(put, 503, fmt::format("share PUT '{}' after the stop", file_name(song)));
    if (!model_.songs.empty()) {
        auto const& held =
            std::next(model_.songs.begin(), static_cast<std::ptrdiff_t>(below(model_.songs.size())))->second;
        auto const url = unit_url(held.unit) + test::client_segment(held.name.substr(3));
        auto const gone = co_await request("DELETE", url);
        expect_status(gone, 503, fmt::format("share DELETE '{}' after the stop", held.name.substr(3)));
    }
    step_running_ = running;
    share_stopped_ = std::make_shared<std::atomic<bool>>(false);
    co_await restart_share();
}

// The user stops the share and starts it again, with the app's commands.
asio::awaitable<void> Session::restart_share()
{
    auto const stopped = co_await invoke("stop_webdav", ordered_json::object());
    auto const started = co_await invoke("start_webdav", ordered_json::object());
    note(fmt::format("stop_webdav -> {}, start_webdav -> {}", stopped.value, started.value));
    if (!stopped.ok || !started.ok)
        fail(fmt::format("the share's stop and start answered {} and {}", stopped.value, started.value));
}

// a vector, not an array: g++ 12 cannot keep an array in a coroutine's frame
std::vector<std::vector<sim::StoredFile>> Session::held_files() const
{
    return {player_->files(core::kInternalMemory), player_->files(core::kSdCard)};
}

// Every name the unit's folder lists answers the song it was listed for, as the player holds it.
asio::awaitable<void> Session::check_listed_names(core::MemUnit unit, std::string const& after)
{
    auto const listing = co_await look("PROPFIND", unit_url(unit));
    auto const view = test::PlayerView::of(*player_);
    for (auto const& file : test::listed_files(listing.body)) {
        auto const* held = view.by_number(unit, file.file_no, core::kTypeMpg3);
        auto const got = co_await look("GET", file.href);
        if (!held || got.status != 200 || got.body != std::string(held->content.begin(), held->content.end()))
            fail(fmt::format("after {}: '{}', listed for #{}, answers {} with {} bytes", after, file.href,
                             file.file_no, got.status, got.body.size()));
    }
}

// A client sends a request again after it succeeded, as clients do when an answer is slow: a
// GET answers the same song again, a DELETE finds nothing and changes nothing.
asio::awaitable<void> Session::share_repeat()
{
    auto const song = any_song();
    if (!song) co_return;
    auto const& held = model_.songs.at(song->id);
    auto const body = body_of(held);
    auto const href = co_await unit_href(*song);
    if (!href) co_return;
    auto const what = [&](std::string_view method) {
        return fmt::format("share {} '{}' ({}) repeated", method, *href, model_.describe(song->id));
    };
    if (chance(0.5)) {
        auto const first = co_await request("GET", *href);
        auto const again = co_await look("GET", *href);
        auto const reached = body_of(model_.songs.at(reached_by(*href, song->id)));
        for (auto const* got : {&first, &again})
            if (got->status != 200 || got->body != reached)
                fail(fmt::format("{} answers {} with {} bytes", what("GET"), got->status, got->body.size()));
        co_return;
    }
    // another writer stores a song of the same name, before the client's DELETE or between it
    // and its repeat: the client has not listed it, so its names never reach it (a listing made
    // meanwhile would hand the name on, and no share can tell its clients apart)
    auto const namesake = below(3);
    if (namesake == 1) co_await upload_namesake(model_.songs.at(song->id));
    auto const removed = co_await delete_by_name(*href, song->id);
    if (!removed) co_return;
    if (namesake == 2) {
        auto const running = std::exchange(step_running_, false);
        co_await upload_namesake(model_.songs.at(song->id));
        step_running_ = running;
    }
    model_.delete_song(*removed);
    // a file manager looks at the folder's own entry before it acts: that shows no member's name
    if (chance(0.5)) co_await look("PROPFIND", unit_url(song->unit), "0");
    auto const before = held_files();
    expect_status(co_await look("DELETE", *href), 404, what("DELETE"));
    expect_status(co_await look("GET", *href), 404, fmt::format("share GET of the deleted '{}'", *href));
    if (held_files() != before) fail(fmt::format("{} changed the player", what("DELETE")));
}

// A song stored under a name that reads like a mark the share gives a clashing name, "x (2).mp3",
// beside its plain namesake: every name listed still answers its own song.
asio::awaitable<void> Session::share_put_mark_like()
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
    auto const response = co_await request("PUT", unit_url(unit) + test::client_segment(name), body_of(song));
    if (!expect_status(response, 201, fmt::format("share PUT '{}' beside '{}'", name, plain))) co_return;
    put_urls_[webdav::normalize_url(unit_url(unit) + test::client_segment(name))] = song.id;
    model_.add_song(std::move(song));
    co_await check_listed_names(unit, fmt::format("the PUT of '{}'", name));
}

// A client lists a folder, then a song is renamed (on a unit that cannot rewrite a record in
// place, stored again under a new number), then the client deletes by the name it listed: the
// song it listed goes, never another.
asio::awaitable<void> Session::share_delete_after_rename()
{
    auto const song = any_song();
    if (!song) co_return;
    auto const href = co_await unit_href(*song);
    if (!href) co_return;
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
    if (auto const removed = co_await delete_by_name(*href, song->id)) model_.delete_song(*removed);
}

Session::OddRequest Session::odd_request(core::MemUnit unit)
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
asio::awaitable<void> Session::share_odd_names()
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

asio::awaitable<std::vector<Session::ListedName>> Session::list_names(core::MemUnit unit)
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
int Session::reached_by(std::string const& href, int listed) const
{
    auto const put = put_urls_.find(webdav::normalize_url(href));
    return put == put_urls_.end() ? listed : put->second;
}

// Every name listed answers the song it was listed for while the player holds it, and 404 once
// it is gone.
// Each name whose song is gone is asked, and a few of the others: a folder may list hundreds.
asio::awaitable<void> Session::check_names(std::vector<ListedName> const& names, std::string const& after)
{
    std::vector<ListedName> asked;
    std::vector<ListedName> held_ones;
    auto const present_now = present_ids();   // one look at the player, not one per name
    for (auto const& listed : names)
        if (listed.id) (present_now.contains(*listed.id) ? held_ones : asked).push_back(listed);
    std::shuffle(held_ones.begin(), held_ones.end(), rng_);
    held_ones.resize(std::min<std::size_t>(held_ones.size(), 8));
    asked.insert(asked.end(), held_ones.begin(), held_ones.end());
    for (auto const& listed : asked) {
        auto const got = co_await look("GET", listed.href);
        bool const held = held_now(*listed.id);
        if (held ? got.status != 200 || got.body != body_of(model_.songs.at(*listed.id)) : got.status != 404)
            fail(fmt::format("after {}: '{}', listed for {}, answers {} with {} bytes", after, listed.href,
                             model_.describe(*listed.id), got.status, got.body.size()));
    }
}

// A request by a listed name: it reaches the song listed while the player holds it; once the
// song is gone it answers 404 and changes nothing.
asio::awaitable<void> Session::request_listed(ListedName listed, std::string const& after)
{
    static constexpr std::array<std::string_view, 4> kMethods = {"GET", "HEAD", "PROPFIND", "DELETE"};
    std::string const method(kMethods[below(kMethods.size())]);
    auto const what =
        fmt::format("share {} '{}' ({}) after {}", method, listed.href, model_.describe(*listed.id), after);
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
asio::awaitable<void> Session::share_name_after_other_writer()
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
        auto const change = below(5);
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
            // a song of the same name and size takes the freed number, and its title then changes
            // (a card that keeps titles stores a copy of it)
            if (change == 4) {
                auto const before = next_id_;
                co_await upload_namesake(kept, kept.content.size());
                for (auto const& stored : present_songs(false))
                    if (stored.id > before) co_await rename_present(stored, " stored under a freed number");
            }
        }
        if (chance(0.5)) co_await look("PROPFIND", unit_url(unit), "0");
        auto const by_name = std::find_if(names.begin(), names.end(),
                                          [&](ListedName const& name) { return name.id == target.id; });
        co_await request_listed(*by_name, "another writer's change");
        co_await check_names(names, "another writer's change");
    }
    step_running_ = running;
}

// Every folder but the unit's: enough playlists that a share holding a fixed count of folders
// in mind forgets the unit's.
asio::awaitable<void> Session::list_other_folders(core::MemUnit unit)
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
asio::awaitable<void> Session::share_retry_after_other_folders()
{
    if (depth_ > 0) co_return;
    auto const song = any_song();
    if (!song) co_return;
    auto const kept = model_.songs.at(song->id);
    auto const href = co_await unit_href(*song);
    if (!href) co_return;
    auto const removed = co_await delete_by_name(*href, song->id);
    if (!removed) co_return;
    model_.delete_song(*removed);
    auto const running = std::exchange(step_running_, false);
    if (chance(0.7)) co_await upload_namesake(kept);
    // other folders listed before seven retries of eight, a restart of the share before one of four
    auto const meanwhile = below(8);
    if (meanwhile != 0) co_await list_other_folders(song->unit);
    if (meanwhile < 2) co_await restart_share();
    if (chance(0.5)) co_await look("PROPFIND", unit_url(song->unit), "0");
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
asio::awaitable<void> Session::share_put_over_listed()
{
    if (depth_ > 0 || model_.songs.size() >= max_songs_) co_return;
    auto const listed = any_song();
    if (!listed) co_return;
    auto const old_song = model_.songs.at(listed->id);
    auto const name = file_name(old_song);
    auto const url = webdav::normalize_url(unit_url(listed->unit) + test::client_segment(name));
    auto const href = co_await listed_href(unit_url(listed->unit), listed->file_no, old_song.content.size());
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
            fail(fmt::format("{}: GET answers {} with {} bytes, HEAD {}, PROPFIND {} {}", what, got.status,
                             got.body.size(), head.status, one.status, one.body.substr(0, 300)));
        auto const view = test::PlayerView::of(*player_);
        if (auto const* stored = view.by_content(listed->unit, model_.songs.at(id).content)) {
            auto const relisted =
                co_await listed_href(unit_url(listed->unit), stored->record.file_no, body.size());
            if (relisted != url)
                fail(
                    fmt::format("{}: the next listing names the new song '{}'", what, relisted.value_or("")));
        }
        auto const removed = co_await request("DELETE", url);
        if (expect_status(removed, 204, fmt::format("share DELETE '{}' of the new song", url))) {
            model_.delete_song(id);
            expect_gone(co_await look("GET", url), fmt::format("share GET of the deleted '{}'", url));
        }
    }
    step_running_ = running;
}

}   // namespace sablo::commands::random_session
