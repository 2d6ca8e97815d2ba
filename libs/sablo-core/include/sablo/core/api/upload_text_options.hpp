#pragma once
#include <string>
#include <vector>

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

}   // namespace sablo::core
