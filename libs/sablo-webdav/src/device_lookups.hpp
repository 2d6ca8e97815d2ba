#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::webdav {

struct PlaylistRef {
    std::uint32_t file_no = 0;
    core::MemUnit mem_unit = 0;
};

// The unit's records; nothing when it cannot be read (no SD card, a failed listing).
asio::awaitable<std::optional<std::vector<core::RioFile>>> try_list_files(core::Transport& transport,
                                                                          core::MemUnit mem_unit);

// The number of the first song of the unit with that name; nothing also when the unit cannot be read.
asio::awaitable<std::optional<std::uint32_t>> find_song_file_no(core::Transport& transport,
                                                                core::MemUnit mem_unit,
                                                                std::string_view file_name);

// The first playlist of that raw name, unit 0 before unit 1; a unit that cannot be read holds none.
asio::awaitable<std::optional<PlaylistRef>> find_playlist(core::Transport& transport, std::string_view name);

// Stores the body as a new song of the unit; throws SabloError whose text is the failure.
asio::awaitable<std::uint32_t> upload_song_bytes(core::Transport& transport, core::MemUnit mem_unit,
                                                 std::string file_name, std::string body);

}   // namespace sablo::webdav
