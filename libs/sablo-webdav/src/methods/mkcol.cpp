#include "device_lookups.hpp"
#include "errors.hpp"
#include "listable_names.hpp"
#include "member_names.hpp"
#include "methods/methods.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/unix_seconds.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {
namespace {

asio::awaitable<std::uint32_t> create_empty_playlist(core::Transport& transport, std::string const& name)
{
    auto const bytes = core::serialize_fidl({});
    co_await core::check_free_space(transport, core::kInternalMemory, bytes.size());
    core::RioFile record;
    record.name = name;
    record.title = name;
    record.type = core::kTypePls;
    record.size = static_cast<std::uint32_t>(bytes.size());
    record.mod_date = core::unix_seconds({}).value_or(0);
    auto const file_no = co_await core::upload_file(transport, core::kInternalMemory, bytes, record);
    co_return file_no;
}

// The URL the MKCOL answered for names the playlist it made, and its folder starts empty, so a
// client that rolls the folder back deletes that one and not a playlist of the same name.
asio::awaitable<void> name_after_mkcol(core::Transport& transport, std::string const& name,
                                       std::uint32_t file_no, ListingCache& cache)
{
    auto const playlists = co_await list_playlists(transport);
    for (auto const& member : playlist_folder_members(playlists))
        if (member.mem_unit == core::kInternalMemory && member.file_no == file_no) {
            cache.put_stored(playlists_path(), name, holder_of(member));
            cache.remember_listed(playlist_folder_path(name), {}, RecordKey{member.mem_unit, member.file_no});
            co_return;
        }
    // not read back: the name reaches nothing rather than the playlist it was listed for
    cache.forget_name(playlists_path(), name);
}

asio::awaitable<OwnedResponse> routed(DavNode const& node, core::Transport& transport, ListingCache& cache)
{
    if (std::holds_alternative<node::AllSongsFolder>(node) ||
        std::holds_alternative<node::AllSongsSong>(node))
        co_return OwnedResponse::text(http::status::forbidden, std::string(kAllSongsReadOnly));
    auto const* folder = std::get_if<node::PlaylistFolder>(&node);
    if (!folder) co_return OwnedResponse::text(http::status::forbidden, std::string(kFoldersOnlyInPlaylists));
    if (auto refused = unlistable_name_refusal(NameOf::playlist, folder->name, folder->name))
        co_return std::move(*refused);
    // a URL that reaches a playlist is taken: a client that makes sure a folder exists finds it so
    // named: g++ 12 destroys a temporary of a co_await's operand twice
    auto const listed = cache.listed_names(playlists_path());
    if (co_await find_playlist(transport, folder->name, listed))
        co_return OwnedResponse::text(http::status::method_not_allowed, std::string(kPlaylistExists))
            .with_header("Allow", kFolderMethods);
    std::optional<std::uint32_t> file_no;
    std::string failure;
    try {
        file_no = co_await create_empty_playlist(transport, folder->name);
    } catch (core::SabloError const& e) {
        failure = e.what();
    }
    if (!file_no)
        co_return OwnedResponse::text(http::status::internal_server_error,
                                      failed(Failed::create_playlist, failure));
    cache_invalidate_path(cache, playlists_path());
    cache_invalidate_path(cache, playlist_folder_path(folder->name));
    co_await name_after_mkcol(transport, folder->name, *file_no, cache);
    co_return OwnedResponse::empty(http::status::created);
}

}   // namespace

asio::awaitable<OwnedResponse> handle_mkcol(std::string const& url, core::DeviceSlot& device,
                                            ListingCache& cache, StopFlag const* stopped)
{
    auto response = co_await with_player(
        url, device, cache, stopped,
        [&](DavNode const& node, core::Transport& transport) { return routed(node, transport, cache); });
    co_return response;
}

}   // namespace sablo::webdav
