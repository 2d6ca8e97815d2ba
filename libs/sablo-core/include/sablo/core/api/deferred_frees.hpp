#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sablo/core/api/free_songs.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"

// The old copies a batch of renames leaves behind, freed together: one read of each unit for the
// whole batch instead of one per rename. The batch holds the device slot from its first rename to
// its last flush, so no other command stores a song under a number in between.
namespace sablo::core {

class DeferredFrees {
public:
    // `old_song`'s entries are to name `new_copy` (same unit) once the old copy goes.
    void add(SongRef old_song, std::uint32_t new_copy);
    bool empty() const { return pending_.empty(); }
    // True when `song` is an old copy waiting or the new copy of one: a rename of it must wait for
    // the flush, or an entry could be moved to a number about to be freed.
    bool involves(SongRef song) const;
    // Frees every old copy waiting. Those that stay are noted with why (see `left`), and stay with
    // their entries naming them, so no entry outlives its song; their new copies go again, so such
    // a rename changes nothing, or are noted as the song now there twice (a player off the bus is
    // asked nothing). Never throws a SabloError.
    asio::awaitable<void> flush(Transport& transport);
    // The renames a flush could not complete, with the reason: the old copy stayed, or went while a
    // playlist could not be made to name its new copy.
    struct Left {
        SongRef old_song{};
        SabloError error;
    };
    std::vector<Left> const& left() const { return left_; }
    std::optional<SabloError> left_error(SongRef old_song) const;
    // The renames a flush completed, in the order they went: the old song and the copy that took
    // its place.
    struct Replaced {
        SongRef old_song{};
        std::uint32_t copy = 0;
    };
    std::vector<Replaced> const& replaced() const { return replaced_; }

private:
    std::vector<SongToFree> pending_;
    std::vector<Left> left_;
    std::vector<Replaced> replaced_;
};

}   // namespace sablo::core
