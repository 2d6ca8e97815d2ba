#include "remove_from_playlist.hpp"

#include <fmt/format.h>

#include "device_lookups.hpp"
#include "errors.hpp"
#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/unix_seconds.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {
asio::awaitable<void> remove_from_playlist(core::Transport& transport, std::string_view playlist,
                                           std::string_view file_name)
{
    auto const found = co_await find_playlist(transport, playlist);
    if (!found) throw playlist_not_found(playlist);

    // The name is resolved among the playlist's own entries, so the song the listing shows is the
    // one removed even when both units hold a file of that name.
    std::optional<core::LocatedSong> song;
    auto const songs = co_await core::list_playlist_songs(transport, found->file_no, found->mem_unit);
    for (auto const& located : songs)
        if (rio_name_to_filename(located.song.name) == file_name) {
            song = located;
            break;
        }
    if (!song) throw song_not_in_playlist();

    auto stored = co_await core::download_file(transport, found->mem_unit, found->file_no);
    auto const entries = core::parse_fidl(stored.data);
    auto const rio_num = core::rio_num_of(song->song.file_no, song->mem_unit);
    std::vector<core::PlaylistEntry> kept;
    for (auto const& entry : entries)
        if (entry.rio_num != rio_num) kept.push_back(entry);
    auto const removed = entries.size() - kept.size();
    if (removed == 0) throw song_not_in_playlist();
    core::logger("sablo_webdav")
        ->info("remove_from_playlist: 移除 {} 首歌曲（rio_num=0x{:06x}）", removed, rio_num);

    auto const bytes = core::serialize_fidl(kept);
    co_await core::check_free_space(transport, found->mem_unit, bytes.size());
    stored.record.size = static_cast<std::uint32_t>(bytes.size());
    stored.record.mod_date = core::unix_seconds({}).value_or(0);
    co_await core::overwrite_file(transport, found->mem_unit, found->file_no, bytes, stored.record,
                                  std::span<std::uint8_t const>(stored.raw_record));
}

}   // namespace sablo::webdav
