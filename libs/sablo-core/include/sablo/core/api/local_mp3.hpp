#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sablo/core/api/upload_header.hpp"
#include "sablo/core/protocol/requests.hpp"

namespace sablo::core {

// Which write of a file was seen: a file saved again, in place or renamed over the path, differs
// in its size or the time it was last written.
struct FileVersion {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;

    friend bool operator==(FileVersion const&, FileVersion const&) = default;
};

// A local MP3 looked at but not read: enough to check the player's room before a byte of it is
// held in memory.
struct LocalMp3 {
    std::filesystem::path path;
    std::string name;               // the record's file name
    std::uint64_t file_size = 0;    // as the file system reports it; may exceed 32 bits
    std::uint64_t id3v2_size = 0;   // leading tag bytes that are not sent
    FileVersion version{};          // what the room was checked for
    std::uint64_t content_size() const { return file_size - id3v2_size; }
};

// A local MP3 read into memory with the header it is stored under.
struct PreparedMp3 {
    std::string name;
    std::vector<std::uint8_t> data;   // the whole file
    UploadHeader header;
    std::span<std::uint8_t const> content() const { return std::span(data).subspan(header.id3v2_size); }
};

// Opens the file without waiting for a writer, refuses what is not a regular file (a folder, a
// device, a pipe), and reads only the ten bytes that give the tag's size. unit is for the log.
// Blocks.
LocalMp3 inspect_mp3(MemUnit mem_unit, std::filesystem::path path);

// Reads the file and builds its header. Fails, holding nothing, when the file is no longer the one
// inspect_mp3 saw or changes while it is read: the room was checked and the tag measured for that
// one. Blocks.
PreparedMp3 read_mp3(LocalMp3 const& file, UploadTextOptions const& options);

}   // namespace sablo::core
