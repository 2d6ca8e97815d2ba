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

// A client makes a folder under a playlist's name: a second, empty playlist of that name, which
// the URL answered 201 for reaches from then on; the client fills it and deletes it again, and the
// first playlist keeps its entries throughout.
asio::awaitable<void> Session::share_mkcol_over_playlist()
{
    if (depth_ > 0) co_return;
    auto const* chosen = any_playlist();
    if (!chosen) co_return;
    auto const name = chosen->name;
    auto const running = std::exchange(step_running_, false);
    if (chance(0.5)) co_await look("PROPFIND", fmt::format("/{}/", webdav::kPlaylistsName));
    auto const url = fmt::format("/{}/{}", webdav::kPlaylistsName, test::client_segment(name));
    auto const what = fmt::format("share MKCOL '{}' over a playlist of that name", url);
    auto const made = co_await request("MKCOL", url);
    if (!expect_status(made, 201, what)) {
        step_running_ = running;
        co_return;
    }
    std::optional<std::uint32_t> file_no;
    auto const view = test::PlayerView::of(*player_);
    for (auto const& file : view.units[core::kInternalMemory])
        if (file.record.type == core::kTypePls && file.record.title == name &&
            std::none_of(model_.playlists.begin(), model_.playlists.end(), [&](ModelPlaylist const& p) {
                return p.unit == 0 && p.file_no == file.record.file_no;
            }))
            file_no = file.record.file_no;
    if (!file_no) {
        fail(fmt::format("{}: the player holds no new playlist", what));
        step_running_ = running;
        co_return;
    }
    model_.playlists.push_back({core::kInternalMemory, *file_no, name, {}});
    auto const made_one = [&]() -> ModelPlaylist& {
        return *std::find_if(model_.playlists.begin(), model_.playlists.end(),
                             [&](ModelPlaylist const& p) { return p.unit == 0 && p.file_no == *file_no; });
    };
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
        if (expect_status(put, 201, fmt::format("share PUT into the playlist '{}' made over another", url))) {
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
    // the client lists the folder it changed, as file managers do: the older playlist goes by its
    // name again
    co_await look("PROPFIND", fmt::format("/{}/", webdav::kPlaylistsName));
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
