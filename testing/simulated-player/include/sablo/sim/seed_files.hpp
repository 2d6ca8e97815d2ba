#pragma once
// The songs and playlists tests and benches put on the simulated player.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sablo/core/protocol/fidl.hpp"
#include "sablo/sim/player.hpp"

namespace sablo::sim {

// Bytes that differ from song to song and along one song, so that a copy of one song, or a block
// of it in the wrong place, never passes for another.
std::vector<std::uint8_t> song_bytes(std::size_t size, std::uint8_t seed);

// A song as the application would have written it: named "D:\<title>.mp3", by "Artist" on
// "Album", holding `size` bytes of song_bytes seeded with its number.
SeedFile song(std::uint16_t slot, std::uint32_t file_no, std::string title, std::size_t size = 1000);

// A playlist named and titled `name`, holding `entries`.
SeedFile playlist(std::uint16_t slot, std::uint32_t file_no, std::string name,
                  std::vector<core::PlaylistEntry> const& entries = {});

}   // namespace sablo::sim
