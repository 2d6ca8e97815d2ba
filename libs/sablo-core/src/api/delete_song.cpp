#include "sablo/core/api/delete_song.hpp"

#include <algorithm>

#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/unit_slots.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/fidl.hpp"

namespace sablo::core {
namespace {

// Rewrites one playlist without the entries that name a deleted song; untouched when none does.
asio::awaitable<void> drop_from_playlist(Transport& transport, MemUnit mem_unit, std::uint16_t slot,
                                         std::uint32_t file_no, std::span<SongRef const> deleted,
                                         WallClock now)
{
    auto playlist = co_await download_file_in_slot(transport, mem_unit, slot, file_no);
    std::vector<PlaylistEntry> entries;
    try {
        entries = parse_fidl(playlist.data);
    } catch (SabloError const& e) {
        logger("sablo_core::api::playlist")
            ->warn("drop_playlist_entries: playlist file_no={} mem_unit={} left as it is: {}", file_no,
                   mem_unit, e.what());
        co_return;
    }
    auto const names_deleted = [&](PlaylistEntry const& entry) {
        auto const song = agreed_song_of(entry, mem_unit);
        return song && std::find(deleted.begin(), deleted.end(), *song) != deleted.end();
    };
    auto const removed = std::erase_if(entries, names_deleted);
    if (removed == 0) co_return;
    logger("sablo_core::api::playlist")
        ->info("drop_playlist_entries: {} entries of deleted songs out of playlist file_no={} mem_unit={}",
               removed, file_no, mem_unit);
    co_await rewrite_playlist(transport, mem_unit, std::move(playlist), entries, now);
}

}   // namespace

asio::awaitable<void> drop_playlist_entries(Transport& transport, std::span<SongRef const> deleted,
                                            WallClock now)
{
    if (deleted.empty()) co_return;
    for (MemUnit const mem_unit : {kInternalMemory, kSdCard}) {
        // An absent SD card holds no playlists; its 200 empty slots need not be read.
        auto const storage = co_await get_mem_info(transport, mem_unit);
        if (storage.total == 0) continue;
        auto const unit = co_await read_unit_slots(transport, mem_unit);
        for (std::size_t slot = 0; slot < unit.slots.size(); ++slot) {
            auto const& record = unit.slots[slot];
            if (!record || record->type != kTypePls) continue;
            co_await drop_from_playlist(transport, mem_unit, static_cast<std::uint16_t>(slot),
                                        record->file_no, deleted, now);
        }
    }
}

asio::awaitable<void> delete_song(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                  WallClock now)
{
    co_await delete_file(transport, mem_unit, file_no);
    SongRef const deleted[] = {{file_no, mem_unit}};
    co_await drop_playlist_entries(transport, deleted, now);
}

}   // namespace sablo::core
