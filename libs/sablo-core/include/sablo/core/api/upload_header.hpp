#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "sablo/core/api/upload_text_options.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::core {

// The record of a new song, and how many leading bytes (the ID3v2 tag) are not sent.
struct UploadHeader {
    RioFile record{};
    std::uint64_t id3v2_size = 0;
};

// Header for uploading `data` (the whole file) under `file_name`; mod_date is the current time.
UploadHeader build_upload_header(std::span<std::uint8_t const> data, std::string_view file_name,
                                 UploadTextOptions const& options);

// How much of a song's start shows whether it begins with an ID3v2 tag, and the tag's size.
inline constexpr std::size_t kSongHeadSize = 10;

// The bytes an upload stores of a song of `data_size` bytes that begins with `head` (its first
// kSongHeadSize bytes at least, for its tag to be seen): the song less its leading ID3v2 tag.
std::uint64_t stored_song_size(std::span<std::uint8_t const> head, std::uint64_t data_size);

}   // namespace sablo::core
