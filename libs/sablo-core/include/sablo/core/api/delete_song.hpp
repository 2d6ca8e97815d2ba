#pragma once
#include <cstdint>
#include <span>

#include "sablo/core/api/handshake.hpp"   // WallClock
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"

// The player reuses the numbers of deleted files: an entry left behind for a deleted song would
// show whatever song is stored under its number next.
namespace sablo::core {

// Takes the entries that name any of `deleted` (their number and flags agreeing) out of every
// playlist on units 0 and 1. Each playlist is read once and rewritten only when it changes. A unit
// the player reports absent is not read; a playlist that does not parse is left as it is. A number
// its unit holds again by then is a song stored since the delete: its entries stay.
asio::awaitable<void> drop_playlist_entries(Transport& transport, std::span<SongRef const> deleted,
                                            WallClock now = {});

// Deletes one file, then the playlist entries that name it.
asio::awaitable<void> delete_song(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                  WallClock now = {});

}   // namespace sablo::core
