#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "sablo/core/api/handshake.hpp"   // WallClock
#include "sablo/core/api/listed_song.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/api/unit_slots.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

// The player gives a freed number to the next song it stores: an entry left behind for a freed
// number would one day show a song the user never put there. Every path that frees songs does it
// here, under the one hold of the device slot its caller took for the whole call.
namespace sablo::core {

struct SongToFree {
    SongRef song{};
    // A number on the same unit, the song's new copy, that its entries name instead (same place);
    // without one they are dropped. A copy no entry can name is deleted and the song stays.
    std::optional<std::uint32_t> replacement{};
    // The record the caller planned to free; when the unit holds another record under the number,
    // or none, the song is left alone.
    std::optional<RioFile> expected{};
    // What a listing showed under the number; when the record there now is not that song, or there
    // is none, the song is left alone with song_not_as_listed.
    std::optional<ListedSong> listed{};
};

struct FreeOutcome {
    bool freed = false;
    // Why the song is still there; or, beside `freed`, why a playlist still names its number.
    std::optional<SabloError> error{};
    // Its entries were dropped or moved to its replacement, whatever became of the song.
    bool entries_out = false;
    // A playlist naming it was being rewritten when the player left: its entries there may be gone.
    bool entries_unknown = false;
};

// What one read of both units found: their records, their slots and where their playlists are.
struct UnitsRead {
    struct Playlist {
        MemUnit mem_unit = 0;
        std::uint16_t slot = 0;
        std::uint32_t file_no = 0;
    };
    UnitRecords records;
    std::vector<Playlist> playlists;
    std::map<MemUnit, UnitSlots> slots;

    // A record stored since the read, in a slot the read does not know.
    void stored(MemUnit mem_unit, RioFile const& record);
    // A record deleted since the read.
    void deleted(SongRef song);
};

// Both units read once: their records, their slots and where their playlists are. An absent SD
// card is not read past its storage record.
asio::awaitable<UnitsRead> read_units(Transport& transport);
// One unit read into `units` the same way; an absent SD card adds nothing, a failed read throws
// with nothing added.
asio::awaitable<void> read_unit(Transport& transport, MemUnit mem_unit, UnitsRead& units);

// Frees each song: both units are read once for the whole list, every playlist entry that points
// to a song going is dropped or re-pointed, and the song is deleted, all under the caller's hold.
// Playlists are rewritten before the deletes; on a unit without room for its rewrites, after the
// deletes of its own songs when the room they give back covers every rewrite there. A playlist
// that cannot be rewritten either way (a full unit the deletes give no room, a failed transfer, a
// number it cannot be rewritten in place under) keeps its entries and its songs stay; the room and
// the number are checked before anything is written, so such a unit changes nothing. A failed read of a unit
// throws before anything changed. One outcome per song, in order; a song named again is freed and counted
// once, and its repeats take its outcome. A player that leaves once anything was written is asked
// nothing more: the songs left answer kNotConnected (beside their entries' removal when it was made),
// those of the rewrite under way kOutcomeUnknown, and a song deleted before its playlist's rewrite
// came says that playlist may still name it; the link is told of each such song
// (Transport::entries_left), and of one whose delete went unanswered there.
// With `kept` holding a read, that read stands for a new one of the units (a playlist no longer in
// its slot has them read again): a caller freeing songs one at a time under one hold keeps it from
// call to call and tells it of every record it stores meanwhile. The call leaves there the units as
// it left them, or nothing when anything failed, so the next call reads them again.
asio::awaitable<std::vector<FreeOutcome>> free_songs(Transport& transport, std::span<SongToFree const> songs,
                                                     WallClock now = {},
                                                     std::optional<UnitsRead>* kept = nullptr);

}   // namespace sablo::core
