#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sablo/core/api/listed_song.hpp"
#include "sablo/core/api/progress.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

struct DownloadedFile {
    RioFile record;
    std::vector<std::uint8_t> raw_record;   // 2048 bytes as the slot scan read them: a header template
    std::vector<std::uint8_t> data;         // exactly record.size bytes
    std::optional<std::uint16_t> slot{};    // where the record was read, when the read knew
};

// Copies one file from the player. Fails with Device when the file is missing, and when the
// player ends the transfer before record.size bytes arrived (then without an abort: the
// exchange is over). Other failures send the abort packet, then throw the step's error.
asio::awaitable<DownloadedFile> download_file(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                              ProgressCallback on_progress = {});

// The same for a file that must be of `type` (kTypeMpg3, kTypePls): a record of another type fails
// with wrong_file_type before any of its content is asked for.
asio::awaitable<DownloadedFile> download_file_of_type(Transport& transport, MemUnit mem_unit,
                                                      std::uint32_t file_no, std::uint32_t type,
                                                      ProgressCallback on_progress = {});

// The same for the song a listing showed: a number that holds no record, or another one than
// `listed`, fails with song_not_as_listed before any of its content is asked for.
asio::awaitable<DownloadedFile> download_listed_song(Transport& transport, MemUnit mem_unit,
                                                     std::uint32_t file_no, ListedSong listed);

// The same for a file whose slot a listing gave: that slot alone is read for its record, instead of
// every slot up to it. Fails with Device when the slot no longer holds `file_no`.
asio::awaitable<DownloadedFile> download_file_in_slot(Transport& transport, MemUnit mem_unit,
                                                      std::uint16_t slot, std::uint32_t file_no);

// The same for a file whose 2048-byte record the caller read under this same hold: no slot is read.
asio::awaitable<DownloadedFile> download_file_as_read(Transport& transport, MemUnit mem_unit,
                                                      std::uint32_t file_no,
                                                      std::vector<std::uint8_t> raw_record);

}   // namespace sablo::core
