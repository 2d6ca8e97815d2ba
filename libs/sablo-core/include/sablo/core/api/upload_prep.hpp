#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::core {

// The user's title options for uploaded songs; all off means titles are used unchanged.
struct UploadTextOptions {
    bool apply_slug = false;                        // "applySlug"
    bool apply_strip = false;                       // "applyStrip"
    bool strip_parentheses = false;                 // "stripParentheses"
    bool strip_quotes = false;                      // "stripQuotes"
    bool strip_quality_tags = false;                // "stripQualityTags"
    std::vector<std::string> custom_stop_words{};   // "customStopWords"

    friend bool operator==(UploadTextOptions const&, UploadTextOptions const&) = default;
};

// Texts of a leading ID3v2 tag; empty where the tag has no such frame.
struct Id3Tags {
    std::string title{};
    std::string artist{};
    std::string album{};

    friend bool operator==(Id3Tags const&, Id3Tags const&) = default;
};

// The record of a new song, and how many leading bytes (the ID3v2 tag) are not sent.
struct UploadHeader {
    RioFile record{};
    std::uint64_t id3v2_size = 0;
};

inline constexpr std::uint32_t kId3v2SizeLimit = 0x1000000;   // largest declared size taken as a tag

// The MP3 files among the chosen files and folders, in the given and listing order; folders are
// walked through links, each folder at most once per walk. Never fails.
std::vector<std::filesystem::path> expand_paths(std::span<std::string const> paths);
void collect_mp3_files(std::filesystem::path const& folder, std::vector<std::filesystem::path>& found);

// Never fail: a malformed or truncated tag yields fewer or empty texts.
Id3Tags read_id3_tags(std::span<std::uint8_t const> data);
std::string decode_id3_text(std::span<std::uint8_t const> frame_data);

// Strips noise, then slugs, as the options ask.
std::string process_title(std::string_view title, UploadTextOptions const& options);

// Header for uploading `data` (the whole file) under `file_name`; mod_date is the current time.
UploadHeader build_upload_header(std::span<std::uint8_t const> data, std::string_view file_name,
                                 UploadTextOptions const& options);

}   // namespace sablo::core
