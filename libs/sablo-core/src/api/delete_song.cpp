#include "sablo/core/api/delete_song.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <vector>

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
    // Both units are read first: a playlist names songs of either unit, and a caller that let the
    // player go between its deletes and this call may find a number stored again by then. That
    // number is a new song's, and entries naming it stay.
    std::array<std::optional<UnitSlots>, 2> units;
    for (MemUnit const mem_unit : {kInternalMemory, kSdCard}) {
        // An absent SD card holds no playlists; its 200 empty slots need not be read.
        auto const storage = co_await get_mem_info(transport, mem_unit);
        if (storage.total != 0) units[mem_unit] = co_await read_unit_slots(transport, mem_unit);
    }
    auto const held_now = [&](SongRef const& song) {
        if (song.mem_unit >= units.size() || !units[song.mem_unit]) return false;
        auto const& slots = units[song.mem_unit]->slots;
        return std::any_of(slots.begin(), slots.end(),
                           [&](auto const& record) { return record && record->file_no == song.file_no; });
    };
    std::vector<SongRef> gone;
    std::copy_if(deleted.begin(), deleted.end(), std::back_inserter(gone),
                 [&](SongRef const& song) { return !held_now(song); });
    if (gone.empty()) co_return;
    for (MemUnit const mem_unit : {kInternalMemory, kSdCard}) {
        if (!units[mem_unit]) continue;
        auto const& slots = units[mem_unit]->slots;
        for (std::size_t slot = 0; slot < slots.size(); ++slot) {
            auto const& record = slots[slot];
            if (!record || record->type != kTypePls) continue;
            co_await drop_from_playlist(transport, mem_unit, static_cast<std::uint16_t>(slot),
                                        record->file_no, gone, now);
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
