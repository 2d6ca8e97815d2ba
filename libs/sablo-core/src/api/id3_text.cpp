#include "api/id3_text.hpp"

#include <algorithm>
#include <string_view>

#include "protocol/legacy_text.hpp"
#include "protocol/text_codec.hpp"
#include "sablo/text/utf8.hpp"

namespace sablo::core {

std::string decode_id3_text(std::span<std::uint8_t const> frame_data)
{
    if (frame_data.empty() || frame_data[0] > 3) return {};
    auto const encoding = frame_data[0];
    auto text = frame_data.subspan(1);
    if (encoding == 0 || encoding == 3) {
        auto const end = std::find(text.begin(), text.end(), std::uint8_t{0});
        text = text.first(static_cast<std::size_t>(end - text.begin()));
        // a byte-order mark says how the text is written and is not part of it
        constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
        if (text.size() >= kUtf8Mark.size() &&
            std::equal(kUtf8Mark.begin(), kUtf8Mark.end(), text.begin(),
                       [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; }))
            text = text.subspan(kUtf8Mark.size());
        if (text::is_valid_utf8(text)) {
            // encoding 0 names no encoding a tagger kept to: GBK bytes may happen to form UTF-8
            if (encoding == 0)
                if (auto chinese = codec::chinese_behind_utf8(text)) return *std::move(chinese);
            return std::string(text::as_chars(text));
        }
        // Older taggers wrote the system's code page under either byte.
        return codec::read_legacy_text(text).text;
    }
    bool little_endian = encoding == 1;
    // A byte-order mark picks the order and is not part of the text; without one, encoding 1
    // reads least significant byte first.
    if (encoding == 1 && text.size() >= 2) {
        if (text[0] == 0xFF && text[1] == 0xFE) {
            text = text.subspan(2);
        } else if (text[0] == 0xFE && text[1] == 0xFF) {
            little_endian = false;
            text = text.subspan(2);
        }
    }
    std::u16string units;
    units.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        auto const unit = little_endian ? static_cast<char16_t>(text[i] | text[i + 1] << 8)
                                        : static_cast<char16_t>(text[i] << 8 | text[i + 1]);
        if (unit == 0) break;
        units.push_back(unit);
    }
    // big-endian text needs no mark, but some writers put one in anyway
    if (!units.empty() && units.front() == u'\uFEFF') units.erase(0, 1);
    return codec::utf16_to_utf8(units);
}

bool readable_text(std::string_view text)
{
    if (text.empty()) return false;
    for (std::size_t pos = 0; pos < text.size();) {
        auto const c = text::decode_at(text, pos);
        if (c.code_point == text::kReplacement || (c.code_point >= 0x80 && c.code_point < 0xA0)) return false;
        pos += c.size;
    }
    return true;
}

}   // namespace sablo::core
