/*
 * Removes bracketed parts, quoted parts and listed words from a title, then tidies the spaces this
 * leaves. strip_noise runs the passes in a fixed order, each working on the text the one before it
 * returned, and the options switch off all but the custom words and the final tidying. The bracket
 * and quote passes copy text forward and cut the output back to a remembered length when a closing
 * mark arrives. Words become a space rather than nothing, so their neighbours do not fuse.
 */
#include "sablo/text/strip.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "unicode.hpp"
#include "utf8_reader.hpp"

namespace sablo::text {

namespace {

using detail::Utf8Reader;

// Words are compared byte for byte, so each spelling needs its own entry. The array size must grow
// with the list, since extra entries do not compile.
constexpr std::array<std::string_view, 43> kNoiseWords{
    "Hi-Res",
    "Hi-res",
    "HiRes",
    "Hires",
    "hires",
    "无损",
    "FLAC",
    "flac",
    "APE",
    "ape",
    "SQ",
    "HQ",
    "Lossless",
    "lossless",
    "4K",
    "8K",
    "2K",
    "1080P",
    "1080p",
    "720P",
    "720p",
    "高清",
    "HDR",
    "hdr",
    "60FPS",
    "60fps",
    "30FPS",
    "30fps",
    "原创",
    "remix",
    "Remix",
    "REMIX",
    "cover",
    "Cover",
    "COVER",
    "MV",
    "PV",
    "mv",
    "pv",
    "bilibili",
    "B站",
    "哔哩哔哩",
    "在百万级播音室大声听",
};

bool is_opener(char32_t c)
{
    switch (c) {
        case U'(':
        case U'[':
        case U'{':
        case U'（':
        case U'〈':
        case U'「':
        case U'『':
        case U'【':
        case U'〔':
        case U'〖':
            return true;
        default:
            return false;
    }
}

bool is_closer(char32_t c)
{
    switch (c) {
        case U')':
        case U']':
        case U'}':
        case U'）':
        case U'〉':
        case U'」':
        case U'』':
        case U'】':
        case U'〕':
        case U'〗':
            return true;
        default:
            return false;
    }
}

// The closing mark of a quote that c opens, or 0.
char32_t quote_closer(char32_t c)
{
    switch (c) {
        case U'"':
            return U'"';
        case U'\'':
            return U'\'';
        case U'‘':
            return U'’';
        case U'“':
            return U'”';
        case U'「':
            return U'」';
        case U'『':
            return U'』';
        default:
            return 0;
    }
}

// Any closer closes the most recent opener, whatever its kind, so a mistyped pair still goes.
// Everything from the outermost opener still open is kept: an unclosed bracket may be a real
// part of the title.
std::string strip_brackets(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Output lengths just before each opener still open, innermost last. They never exceed
    // out.size(), so the resize below only ever shortens.
    std::vector<std::size_t> open;
    for (Utf8Reader reader{text}; !reader.done();) {
        auto const begin = reader.pos();
        auto const c = reader.next();
        if (c.valid && is_opener(c.code_point)) {
            open.push_back(out.size());
        } else if (c.valid && is_closer(c.code_point) && !open.empty()) {
            // Cuts the opener and all after it. In "A (b [c) d" the ) cuts back to length 5, where
            // [ began, giving "A (b  d" with the unclosed ( kept.
            out.resize(open.back());
            open.pop_back();
            continue;
        }
        // Openers are copied too, in case they never close, and so is a closer with nothing open.
        out.append(text.substr(begin, c.size));
    }
    return out;
}

// Quotes do not nest; a quote left open gives its text back without the mark.
std::string strip_quotes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    char32_t closer = 0;
    std::size_t quote_start = 0;
    for (Utf8Reader reader{text}; !reader.done();) {
        auto const begin = reader.pos();
        auto const c = reader.next();
        // While a quote is open, other opening marks are plain text and only its own closer is
        // looked for.
        if (c.valid && closer == 0) {
            if (auto const close = quote_closer(c.code_point); close != 0) {
                closer = close;
                quote_start = out.size();
                continue;
            }
        } else if (c.valid && c.code_point == closer) {
            // For x"a"y the output is "xa" with quote_start 1, so this leaves "x" and the result
            // is "xy".
            out.resize(quote_start);
            closer = 0;
            continue;
        }
        out.append(text.substr(begin, c.size));
    }
    return out;
}

// Longest first, so a word never loses to a shorter one inside it; equal lengths keep their order.
template <typename Words>
std::vector<std::string_view> longest_first(Words const& words)
{
    std::vector<std::string_view> sorted;
    // Empty words must go: find would match one at every position and replace_with_space would
    // never advance.
    for (std::string_view const word : words)
        if (!word.empty()) sorted.push_back(word);
    // Sizes are in bytes, so a Chinese character of three bytes outweighs two Latin letters.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    return sorted;
}

void replace_with_space(std::string& text, std::string_view word)
{
    auto found = text.find(word);
    if (found == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    // The search goes on in the original text after the match, so newly joined text is not
    // matched: removing 4K from "44KK" gives "4 K".
    for (; found != std::string::npos; found = text.find(word, from)) {
        out.append(text, from, found - from);
        out.push_back(' ');
        from = found + word.size();
    }
    out.append(text, from);
    text = std::move(out);
}

std::string tidy_whitespace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (Utf8Reader reader{text}; !reader.done();) {
        auto const begin = reader.pos();
        auto const c = reader.next();
        if (c.valid && detail::is_white_space(c.code_point)) {
            gap = true;
            continue;
        }
        // A gap is written only once a later character follows, as one space however long it was.
        // Leading whitespace is dropped because out is still empty, trailing whitespace because
        // nothing follows.
        if (gap && !out.empty()) out.push_back(' ');
        gap = false;
        out.append(text.substr(begin, c.size));
    }
    return out;
}

}   // namespace

std::string strip_noise(std::string_view title, StripOptions const& options)
{
    std::string text{title};
    if (options.strip_parentheses) text = strip_brackets(text);
    // An unclosed 「 survives the bracket pass but loses its mark here, as it also opens a quote.
    if (options.strip_quotes) text = strip_quotes(text);
    if (options.strip_quality_tags) {
        // Sorted once, on first use; the views point at string literals, which outlive every call.
        static auto const noise_words = longest_first(kNoiseWords);
        for (auto const word : noise_words)
            replace_with_space(text, word);
    }
    for (auto const word : longest_first(options.custom_words))
        replace_with_space(text, word);
    return tidy_whitespace(text);
}

}   // namespace sablo::text
