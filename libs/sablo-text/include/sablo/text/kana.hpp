#pragma once
#include <string>
#include <string_view>
#include <vector>

// Japanese kana (U+3040 to U+30FF) to Latin letters, syllable by syllable. Pure functions: text the
// tables do not know passes through unchanged. Text is UTF-8 in and out.
namespace sablo::text {

// The syllables of the text, in order; together they are the text itself.
std::vector<std::string> kana_syllables(std::string_view text);

// The romaji of one syllable (any text is accepted).
std::string kana_to_romaji(std::string_view text);

// The romaji of a stretch of kana, one piece per syllable, joined by the separator.
std::string kana_to_romaji_words(std::string_view text, char32_t separator, bool capitalize);

// The text with its first character replaced by its full upper-case mapping.
std::string capitalize_first(std::string_view text);

}   // namespace sablo::text
