#pragma once
#include <vector>

#include "sablo/core/api/handshake.hpp"   // WallClock
#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"

// The entries a cut delete left naming the numbers it freed: the player gives a freed number to the
// next song it stores, which those entries would then show. The caller holds the device slot.
namespace sablo::core {

// Drops from every playlist on both units the entries naming a song of `left`, or points them at
// its replacement where the player holds that record. A song the player still holds as it was (its
// delete never happened) keeps its entries. Answers the songs still to deal with: all of them when
// a playlist could not be rewritten, so the next try finds them again. Throws what a read throws.
asio::awaitable<std::vector<Transport::EntriesLeft>> drop_entries_left(
    Transport& transport, std::vector<Transport::EntriesLeft> left, WallClock now = {});

}   // namespace sablo::core
