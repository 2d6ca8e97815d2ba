/*
 * Stores an uploaded song in two stages. decide_put runs before the body arrives, refuses what the
 * URL, the headers or the player already rule out, and otherwise reports how much room the target
 * unit has. handle_put then gets the body and repeats the same checks under its own hold of the
 * player, since its state may have changed in between, before routed() sends the bytes to a unit
 * or a playlist. After an upload the affected folders' cached listings and names are brought up to
 * date, as later requests are answered from them.
 */
#include "current_tag.hpp"
#include "device_lookups.hpp"
#include "errors.hpp"
#include "listable_names.hpp"
#include "member_names.hpp"
#include "methods/methods.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/upload_header.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {
namespace {

OwnedResponse upload_failed(std::string_view why)
{
    return OwnedResponse::text(http::status::internal_server_error, failed(Failed::upload, why));
}

// The URL the PUT answered for names the song it stored, in the folder's memory, so a GET or DELETE
// of it reaches that song and not the one the name was listed for.
asio::awaitable<void> name_after_put(core::Transport& transport, core::MemUnit mem_unit,
                                     std::string const& name, std::uint32_t file_no, ListingCache& cache)
{
    // The upload gives back only a file number, while the folder's memory needs the member's
    // holder, so the records are read again.
    auto const records = co_await try_list_files(transport, mem_unit);
    if (records) {
        auto const members = song_members(*records, mem_unit);
        keep_reachable(cache.listed_names(unit_folder_path(mem_unit)), members);
        // Matched by file number, because the name on the player may differ from the one in the
        // URL.
        for (auto const& member : members)
            if (member.file_no == file_no) {
                cache.put_stored(unit_folder_path(mem_unit), name, holder_of(member));
                co_return;
            }
    }
    // not read back: the name reaches nothing rather than the song it was listed for
    cache.forget_name(unit_folder_path(mem_unit), name);
}

asio::awaitable<OwnedResponse> into_unit(core::Transport& transport, core::MemUnit mem_unit,
                                         std::string const& url, bool url_names_song, std::string body,
                                         ListingCache& cache)
{
    // Stays empty when the upload throws, so no file number has to stand for failure.
    std::optional<std::uint32_t> file_no;
    // The message is copied out because the exception ends with its handler, while the steps after
    // it must run on success and failure alike.
    std::string failure;
    auto const name = extract_filename_from_url(url);
    try {
        file_no = co_await upload_song_bytes(transport, mem_unit, name, std::move(body));
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    // a failed upload may still have left a record behind
    cache.songs_changed(mem_unit);
    if (!file_no) co_return upload_failed(failure);
    cache_invalidate_path(cache, unit_folder_path(mem_unit));
    // A song's URL must reach the record just stored, so its name is bound to that file number.
    // With a folder's URL there is no such promise to keep, and the name is only noted.
    if (url_names_song)
        co_await name_after_put(transport, mem_unit, name, *file_no, cache);
    else
        cache.name_stored(unit_folder_path(mem_unit), name);
    co_return OwnedResponse::empty(http::status::created);
}

asio::awaitable<OwnedResponse> into_playlist(core::Transport& transport, std::string const& playlist,
                                             std::string const& url, std::string body, ListingCache& cache)
{
    // The playlist is looked up first, so a PUT into a missing one stores nothing.
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const listed = cache.listed_names(playlists_path());
    // An empty result ends the request with a 404 while the body is still unused; the record found
    // also supplies the file number and unit for the later append.
    auto const found = co_await find_playlist(transport, playlist, listed);
    if (!found) co_return OwnedResponse::text(http::status::not_found, playlist_not_found(playlist).what());
    std::optional<std::uint32_t> file_no;
    std::string failure;
    try {
        // A playlist holds references to songs and not their bytes, so the song itself goes to
        // internal memory. storing_unit must name the same unit, as decide_put measures the room
        // there.
        file_no = co_await upload_song_bytes(transport, core::kInternalMemory, extract_filename_from_url(url),
                                             std::move(body));
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    cache.songs_changed(core::kInternalMemory);
    if (!file_no) co_return upload_failed(failure);
    // stored from here on, whether or not its entry can be added
    cache_invalidate_path(cache, unit_folder_path(core::kInternalMemory));
    // The song is already stored at this point, so a failure here answers 500 but leaves the song
    // in internal memory, where the folder listing dropped above will show it on the next read.
    try {
        co_await core::add_to_playlist(transport, *file_no, core::kInternalMemory, found->file_no,
                                       found->mem_unit);
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    if (!failure.empty())
        co_return OwnedResponse::text(http::status::internal_server_error,
                                      failed(Failed::add_to_playlist, failure));
    // Reached only once the entry is added. The folder's cached listing lacks the new song and has
    // to be read again.
    cache_invalidate_path(cache, playlist_folder_path(playlist));
    co_return OwnedResponse::empty(http::status::created);
}

// The unit whose space a PUT on this node would use, or nothing where a PUT cannot store.
// refusal() turns the empty result into a 403, so the nodes handled here and the branches in
// routed() must stay in step.
std::optional<core::MemUnit> storing_unit(DavNode const& node)
{
    if (auto const* folder = std::get_if<node::UnitFolder>(&node)) return folder->mem_unit;
    if (auto const* song = std::get_if<node::UnitSong>(&node)) return song->mem_unit;
    if (std::holds_alternative<node::PlaylistFolder>(node)) return core::kInternalMemory;
    return std::nullopt;
}

// The refusals that need neither the body nor the player's contents.
std::optional<OwnedResponse> refusal(DavNode const& node, std::string const& url)
{
    // The all-songs nodes and a playlist's song have no storing unit either. They are tested
    // before storing_unit so that the client gets the specific reason and not the general "not
    // supported here".
    if (std::holds_alternative<node::AllSongsFolder>(node) ||
        std::holds_alternative<node::AllSongsSong>(node))
        return OwnedResponse::text(http::status::forbidden, std::string(kAllSongsReadOnly));
    if (std::holds_alternative<node::PlaylistSong>(node))
        return OwnedResponse::text(http::status::forbidden, std::string(kNoOverwriteInPlaylist));
    if (!storing_unit(node)) return OwnedResponse::text(http::status::forbidden, not_supported_here("PUT"));
    // refused whole, before anything is stored
    auto const name = extract_filename_from_url(url);
    // The name is checked twice over: as the URL gives it and as the upload header would record
    // it. The header is built with its other arguments empty, merely to obtain that recorded name.
    return unlistable_name_refusal(NameOf::song, name, core::build_upload_header({}, name, {}).record.name);
}

// Only a song's URL may name what the PUT makes; a folder's must be there.
asio::awaitable<std::optional<OwnedResponse>> unmet_for_put(DavNode const& node,
                                                            RequestHeaders const& headers,
                                                            core::Transport& transport, ListingCache& cache)
{
    auto unmet = co_await unmet_for_change(node, headers, std::holds_alternative<node::UnitSong>(node),
                                           transport, cache);
    co_return unmet;
}

asio::awaitable<OwnedResponse> routed(DavNode const& node, std::string const& url, std::string body,
                                      RequestHeaders const& headers, core::Transport& transport,
                                      ListingCache& cache)
{
    // Both checks come before the body is moved, so a refused request has changed nothing on the
    // player. Past this line the node is a unit folder, a unit song or a playlist folder.
    if (auto refused = refusal(node, url)) co_return std::move(*refused);
    if (auto unmet = co_await unmet_for_put(node, headers, transport, cache)) co_return std::move(*unmet);
    if (auto const* folder = std::get_if<node::UnitFolder>(&node)) {
        auto response = co_await into_unit(transport, folder->mem_unit, url, false, std::move(body), cache);
        co_return response;
    }
    if (auto const* song = std::get_if<node::UnitSong>(&node)) {
        auto response = co_await into_unit(transport, song->mem_unit, url, true, std::move(body), cache);
        co_return response;
    }
    if (auto const* folder = std::get_if<node::PlaylistFolder>(&node)) {
        auto response = co_await into_playlist(transport, folder->name, url, std::move(body), cache);
        co_return response;
    }
    // refusal() has already turned away each node other than the three above; this closes the
    // function's last path.
    co_return OwnedResponse::text(http::status::forbidden, not_supported_here("PUT"));
}

}   // namespace

asio::awaitable<PutDecision> decide_put(std::string const& url, RequestHeaders const& headers,
                                        core::DeviceSlot& device, ListingCache& cache,
                                        StopFlag const* stopped)
{
    // normalize_url would repair bytes that are not UTF-8, and the song would then be stored under
    // a name the client never sent. The raw URL is therefore tested before it is resolved.
    if (!path_decodes(url))
        co_return PutDecision{OwnedResponse::text(http::status::bad_request, std::string(kPathNotUtf8)),
                              std::nullopt};
    // A body with Content-Range is just a piece of a file, and storing it as the whole song would
    // lose the rest.
    if (headers.content_range)
        co_return PutDecision{OwnedResponse::text(http::status::bad_request, std::string(kPartialPutRefused)),
                              std::nullopt};
    auto const node = resolve_path(url);
    // Held until this function returns, so the checks and the memory query see the player under
    // one hold. The hold ends before the body is handled.
    auto lock = co_await device.lock();
    if (auto refused = unusable_player(lock, stopped))
        co_return PutDecision{std::move(refused), std::nullopt};
    if (auto refused = refusal(node, url)) co_return PutDecision{std::move(refused), std::nullopt};
    // told before the body comes; the handler asks again under the hold that stores it
    cache.meet_player(lock.player_id());
    if (auto unmet = co_await unmet_for_put(node, headers, lock.transport(), cache))
        co_return PutDecision{std::move(unmet), std::nullopt};
    try {
        // The dereference relies on refusal() having returned for each node without a storing
        // unit.
        auto const unit = *storing_unit(node);
        auto const mem = co_await core::get_mem_info(lock.transport(), unit);
        // A total of zero is taken to mean that the unit is absent, which is a different answer
        // from a unit that is merely full.
        if (mem.total == 0) {
            // a missing playlist is named before the unit, so that answer is left to the handler
            if (std::holds_alternative<node::PlaylistFolder>(node)) co_return PutDecision{};
            co_return PutDecision{upload_failed(core::SabloError::unit_absent(unit).what()), std::nullopt};
        }
        // The limit goes through content_room and is not the bare free space.
        co_return PutDecision{std::nullopt, core::content_room(mem.free)};
    } catch (core::SabloError const&) {
        // A failed memory query refuses nothing: the empty decision sets no limit, and the handler
        // meets the player again and reports what it finds.
        co_return PutDecision{};
    }
}

asio::awaitable<OwnedResponse> handle_put(std::string const& url, std::string body,
                                          RequestHeaders const& headers, core::DeviceSlot& device,
                                          ListingCache& cache, StopFlag const* stopped)
{
    auto response = co_await with_player(
        url, device, cache, stopped, [&](DavNode const& node, core::Transport& transport) {
            // The body is moved into this one call, so the lambda must not run twice; a second run
            // would find the body gone. The captured references stay valid because this coroutine
            // waits for with_player to finish.
            return routed(node, url, std::move(body), headers, transport, cache);
        });
    co_return response;
}

}   // namespace sablo::webdav
