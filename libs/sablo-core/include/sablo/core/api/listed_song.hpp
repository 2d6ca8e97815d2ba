#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sablo/core/api/shown_title.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

// The player gives a freed number to the next song it stores, so a number listed a while ago may
// name another song by the time the user acts on it. What the listing showed tells the two apart.
namespace sablo::core {

// What a listing showed of a song.
struct ListedSong {
    // As shown_title gives it for the listed record.
    std::string title{};
    // The stored name and size, where the caller kept them.
    std::optional<std::string> name{};
    std::optional<std::uint32_t> size{};

    friend bool operator==(ListedSong const&, ListedSong const&) = default;
};

// What a listing showed of a playlist: its stored name.
struct ListedPlaylist {
    std::string name{};

    friend bool operator==(ListedPlaylist const&, ListedPlaylist const&) = default;
};

// Whether `held`, the record a number holds now, is the playlist that was listed.
bool is_listed_playlist(RioFile const& held, ListedPlaylist const& listed);

// Whether `held`, the record the number holds now, is the song that was listed.
bool is_listed_song(RioFile const& held, ListedSong const& listed);

// The 2048-byte record under `file_no` as read now, as a download sends it back. Throws
// song_not_as_listed when the unit holds no record under the number, or another one than `listed`.
// The caller holds the device slot, and keeps it for what it reads the song for.
asio::awaitable<std::vector<std::uint8_t>> read_listed_record(Transport& transport, MemUnit mem_unit,
                                                              std::uint32_t file_no, ListedSong listed);

// The record under `file_no` as read now. Throws song_not_as_listed when the unit holds no record
// under the number, or another one than `listed`. The caller holds the device slot, and keeps it
// for the change it checks for.
asio::awaitable<RioFile> check_listed_song(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                           ListedSong const& listed);

}   // namespace sablo::core
