#pragma once
#include <cstdint>
#include <filesystem>

#include "sablo/core/api/progress.hpp"
#include "sablo/core/api/upload_prep.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// Reads a local MP3 (on the blocking pool), builds its header, checks the free space and
// uploads it without its ID3v2 tag. Returns the new file number.
asio::awaitable<std::uint32_t> upload_mp3(Transport& transport, std::uint8_t unit, std::filesystem::path path,
                                          UploadTextOptions options, ProgressCallback on_progress = {});

}   // namespace sablo::core
