#pragma once
#include <optional>
#include <span>
#include <vector>

#include "sablo/core/api/handshake.hpp"   // WallClock
#include "sablo/core/api/listed_song.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/transport.hpp"

// Appending songs the user picked to a playlist they picked, both from listings read a while ago.
// The caller holds the device slot for the whole call.
namespace sablo::core {

// A song to append; `listed` as the caller's listing showed it, where it has one.
struct SongToAdd {
    SongRef song{};
    std::optional<ListedSong> listed{};
};

// A song's result: appended, or why not.
struct AddOutcome {
    bool added = false;
    std::optional<SabloError> error{};
};

// Appends `songs` to the playlist through one read of the units they and the playlist are on and
// one rewrite of the playlist. Each song must be a song the unit holds under its number, the one
// listed where given; one that is not, or that no entry can name, gets its error and is left out.
// A song named twice is appended once, and its repeat takes its outcome. The playlist's number must
// hold a playlist, the one listed where given: otherwise nothing is written and that error is
// thrown, as is the error of a read or of the rewrite.
asio::awaitable<std::vector<AddOutcome>> add_songs_to_playlist(Transport& transport,
                                                               std::span<SongToAdd const> songs,
                                                               SongRef playlist,
                                                               std::optional<ListedPlaylist> listed,
                                                               WallClock now = {});

}   // namespace sablo::core
