#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sablo/core/api/free_songs.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

// The old copies a batch of renames replaces, each freed as soon as its new copy is in place, so a
// player pulled out mid-batch holds at most the song under way twice. One read of each unit serves
// the whole batch: the batch holds the device slot from its first rename to its last, so nothing
// but its own writes changes the units in between, and those it tells here.
namespace sablo::core {

class BatchFrees {
public:
    // Frees `old_song` as free_songs does, its entries naming `copy` (the record the player now
    // holds for its new copy on the same unit) instead.
    asio::awaitable<FreeOutcome> free(Transport& transport, SongRef old_song, RioFile const& copy);
    // The batch wrote something it cannot tell of (a copy that may or may not be stored): the units
    // are read again before the next free.
    void forget_units_read() { units_.reset(); }
    // The renames completed, in the order they went: the old song and the copy that took its place.
    struct Replaced {
        SongRef old_song{};
        std::uint32_t copy = 0;
    };
    std::vector<Replaced> const& replaced() const { return replaced_; }

private:
    std::optional<UnitsRead> units_;
    std::vector<Replaced> replaced_;
};

}   // namespace sablo::core
