#pragma once
// The one rule for text written in a legacy code page, by a tagger or by another program's record:
// Western (Windows-1252) or Chinese (GBK), whichever reading yields the likelier text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sablo::core::codec {

enum class LegacyScript { Western, Chinese };

struct LegacyText {
    std::string text;
    LegacyScript script;
};

// Bytes that are not UTF-8. Each reading is weighed by what it yields: GBK read from Western text
// yields rare characters, Windows-1252 read from Chinese yields symbols, controls and capitals
// inside words. Where both weigh the same, the text whose bytes are mostly high is Chinese.
LegacyText read_legacy_text(std::span<std::uint8_t const> bytes);

// Whether bytes of Western text read once too often as Latin-1 (every byte at most 0xFF again) hold
// Chinese instead: the GBK reading, read from high bytes only, when the rule reads them as Chinese.
std::optional<std::string> chinese_behind_latin1(std::span<std::uint8_t const> bytes);

// Well-formed UTF-8 that another program may have written in GBK: the GBK reading when the UTF-8
// one is an odd mix (letters of two scripts, letters no language writes alone, marks on nothing)
// with no Latin letter, and the GBK one is common Chinese throughout. Real Greek, Cyrillic or
// Hebrew text keeps to one script and its common letters, so it stays.
std::optional<std::string> chinese_behind_utf8(std::span<std::uint8_t const> bytes);

}   // namespace sablo::core::codec
