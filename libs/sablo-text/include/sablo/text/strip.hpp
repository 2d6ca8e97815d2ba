#pragma once
#include <string>
#include <string_view>
#include <vector>

// Removes noise from song titles: bracketed and quoted parts, quality and resolution tags,
// video-site names and the user's own stop words, then surplus whitespace.
namespace sablo::text {

struct StripOptions {
    std::vector<std::string> custom_words;   // the user's stop words; always applied
    bool strip_parentheses = true;
    bool strip_quotes = true;
    bool strip_quality_tags = true;
};

std::string strip_noise(std::string_view title, StripOptions const& options);

}   // namespace sablo::text
