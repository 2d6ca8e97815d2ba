#pragma once
#include <vector>

#include "sablo/core/api/free_songs.hpp"
#include "sablo/core/api/handshake.hpp"   // WallClock
#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"

// Playlist entries naming numbers no song holds any more: a delete cut off (in this program or
// another) leaves them, and the player gives a freed number to the next song it stores, which
// such an entry would then show. The caller holds the device slot, at the player's open, before
// anything can store a song.
namespace sablo::core {

struct PlaylistCheck {
    // the songs of `left` still to deal with
    std::vector<Transport::EntriesLeft> left;
    // the units as the check listed them; their playlists' records are those before its rewrites
    UnitsRead units;
};

// Checks every playlist entry of each unit against the numbers the units hold and drops, in one
// rewrite per playlist that has any, the entries naming no file. `left` are the songs this program
// saw deleted with their entries kept: their entries are pointed at the replacement where the
// player holds that record, and go too when another record now holds the number; one still held as
// it was keeps its entries. A unit that cannot be listed, or an absent card, keeps its playlists
// and every entry that may name it, logged. The songs of `left` still to deal with are those of a
// unit not listed, or all when a playlist could not be read or rewritten. Throws only once the
// player has left.
asio::awaitable<PlaylistCheck> drop_dangling_entries(Transport& transport,
                                                     std::vector<Transport::EntriesLeft> left,
                                                     WallClock now = {});

}   // namespace sablo::core
