#pragma once
#include <cstdint>
#include <filesystem>

#include "sablo/core/api/local_mp3.hpp"
#include "sablo/core/api/progress.hpp"
#include "sablo/core/api/unit_slots.hpp"
#include "sablo/core/api/upload_text_options.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// Checks the room for the file's content, then uploads it without its ID3v2 tag. Returns the new
// file number.
asio::awaitable<std::uint32_t> send_mp3(Transport& transport, MemUnit mem_unit, PreparedMp3 const& file,
                                        ProgressCallback on_progress = {});

// Every step for a caller that holds the device slot throughout: looks at the local file, checks
// the room before reading it (so a file too big for the unit is never held in memory), reads it on
// the blocking pool and sends it.
asio::awaitable<std::uint32_t> upload_mp3(Transport& transport, MemUnit mem_unit, std::filesystem::path path,
                                          UploadTextOptions options, ProgressCallback on_progress = {});

// The same for a caller that read the unit's slots under its present hold, to look at them before
// anything is written: they are not read again.
asio::awaitable<std::uint32_t> upload_mp3(Transport& transport, MemUnit mem_unit, UnitSlots const& slots,
                                          std::filesystem::path path, UploadTextOptions options,
                                          ProgressCallback on_progress = {});

}   // namespace sablo::core
