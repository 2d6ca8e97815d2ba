#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sablo/core/protocol/requests.hpp"

// What the slug and the noise stripping would make of titles the caller already holds. Nothing here
// touches the player: the numbers are carried through untouched and never checked against it.
namespace sablo::core {

// One song to preview.
struct PreviewItem {
    std::uint32_t file_no = 0;
    MemUnit mem_unit = 0;
    std::string title;
};

// One proposed title.
struct RenamePreview {
    std::uint32_t file_no = 0;
    MemUnit mem_unit = 0;
    std::string original;
    std::string new_title;
    bool changed = false;   // new_title differs from original, byte for byte

    bool operator==(RenamePreview const&) const = default;
};

// One record per item, in input order: nothing is filtered or merged.
std::vector<RenamePreview> preview_slug(std::vector<PreviewItem> const& items);
std::vector<RenamePreview> preview_strip(std::vector<PreviewItem> const& items,
                                         std::vector<std::string> custom_words);

}   // namespace sablo::core
