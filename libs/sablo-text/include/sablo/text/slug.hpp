#pragma once
#include <string>
#include <string_view>

// Song titles to a plain Latin form for the player's display: Chinese characters to pinyin, kana to
// romaji, fullwidth ASCII to ASCII; everything else stays.
namespace sablo::text {

struct SlugOptions {
    char32_t separator = U'-';   // joins the pinyin and romaji pieces of one run
    bool keep_other = true;      // keep characters that are neither converted nor letter, digit or space
    bool capitalize = true;      // upper-case the first letter of every pinyin and romaji piece
};

std::string to_slug(std::string_view title, SlugOptions const& options);

}   // namespace sablo::text
