/*
 * Builds files to seed a simulated player with: songs whose bytes follow from their number, and
 * playlists serialized from entries.
 */
#include "sablo/sim/seed_files.hpp"

namespace sablo::sim {

std::vector<std::uint8_t> song_bytes(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    // The shift makes successive 256-byte runs differ: with seed 3, byte 0 is 3 and byte 256 is 3
    // + 1792 + 1, which wraps to 4.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

SeedFile song(std::uint16_t slot, std::uint32_t file_no, std::string title, std::size_t size)
{
    SeedFile file;
    file.slot = slot;
    file.file_no = file_no;
    // Has to come before the move below, which gives title away.
    file.name = "D:\\" + title + ".mp3";
    file.title = std::move(title);
    file.artist = "Artist";
    file.album = "Album";
    file.content = song_bytes(size, static_cast<std::uint8_t>(file_no));
    return file;
}

SeedFile playlist(std::uint16_t slot, std::uint32_t file_no, std::string name,
                  std::vector<core::PlaylistEntry> const& entries)
{
    SeedFile file;
    file.slot = slot;
    file.file_no = file_no;
    file.type = core::kTypePls;
    file.name = name;
    file.title = std::move(name);
    file.content = core::serialize_fidl(entries);
    return file;
}

}   // namespace sablo::sim
