/*
 * Turns a title into a slug by romanising kana and Chinese characters and filtering the rest.
 * to_slug walks the title once and gathers neighbouring kana and readable Chinese characters into
 * a run, which transliterate_runs splits by script. Other characters go through append_other one
 * at a time. Both append to the same output string, and a run looks at its end to decide whether a
 * space must come first.
 */
#include "sablo/text/slug.hpp"

#include "kana_internal.hpp"
#include "pinyin.hpp"
#include "unicode.hpp"
#include "utf8_reader.hpp"

namespace sablo::text {

namespace {

using detail::Utf8Reader;

// A run right after an opening bracket starts the bracket's content, so it gets no space.
bool is_opening_mark(char32_t c)
{
    switch (c) {
        case U'(':
        case U'<':
        case U'[':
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

bool is_readable(Utf8Char c)
{
    return c.valid && !detail::pinyin_reading(c.code_point).empty();
}

bool joins_run(Utf8Char c)
{
    // Kana have no pinyin reading, so is_readable can later tell the two scripts of a run apart.
    return c.valid && (detail::is_kana(c.code_point) || is_readable(c));
}

void append_separator(std::string& out, SlugOptions const& options)
{
    append_utf8(out, options.separator);
}

// One piece per character: two characters always give two pieces, never one word.
void han_to_pinyin(std::string& out, std::string_view piece, SlugOptions const& options)
{
    bool first = true;
    for (Utf8Reader reader{piece}; !reader.done();) {
        auto const c = reader.next();
        auto const reading = c.valid ? detail::pinyin_reading(c.code_point) : std::string_view{};
        if (reading.empty()) continue;
        if (!first) append_separator(out, options);
        first = false;
        auto const start = out.size();
        out.append(reading);
        // Done after the append, from the byte where this reading starts, so earlier output stays
        // as it is.
        if (options.capitalize) detail::capitalize_at(out, start);
    }
}

void transliterate_runs(std::string& out, std::string_view run, SlugOptions const& options)
{
    if (!out.empty()) {
        // This looks at the output, not the title, so an opening mark that append_other dropped no
        // longer counts.
        auto const last = decode_before(out, out.size());
        if (!last.valid || (last.code_point != U' ' && !is_opening_mark(last.code_point))) out.push_back(' ');
    }
    bool first = true;
    for (Utf8Reader reader{run}; !reader.done();) {
        auto const begin = reader.pos();
        bool const han = is_readable(reader.next());
        // Extends the piece while the script stays the same: 東京タワー gives 東京 and タワー.
        while (!reader.done() && is_readable(reader.peek()) == han)
            reader.next();
        auto const piece = run.substr(begin, reader.pos() - begin);
        if (!first) append_separator(out, options);
        first = false;
        if (han)
            han_to_pinyin(out, piece, options);
        else
            detail::append_kana_words(out, piece, options.separator, options.capitalize);
    }
}

void append_other(std::string& out, std::string_view bytes, Utf8Char c, SlugOptions const& options)
{
    if (!c.valid) {
        if (options.keep_other) out.append(bytes);
        return;
    }
    auto mapped = c.code_point;
    if (mapped == 0x3000)
        mapped = U' ';
    else if (mapped >= 0xFF01 && mapped <= 0xFF5E)
        mapped -= 0xFEE0;
    // The mapped character is tested, so Ａ becomes A (0xFF21 - 0xFEE0 = 0x41) and stays, while ！
    // becomes ! and is dropped unless keep_other is set.
    if (!options.keep_other && !detail::is_alphanumeric(mapped) && !detail::is_white_space(mapped)) return;
    if (mapped == c.code_point)
        out.append(bytes);
    else
        append_utf8(out, mapped);
}

}   // namespace

std::string to_slug(std::string_view title, SlugOptions const& options)
{
    std::string out;
    out.reserve(title.size() + title.size() / 2);
    std::size_t run_begin = 0;
    bool in_run = false;
    for (Utf8Reader reader{title}; !reader.done();) {
        auto const begin = reader.pos();
        auto const c = reader.next();
        if (joins_run(c)) {
            if (!in_run) run_begin = begin;
            in_run = true;
            continue;
        }
        // The run must be written before the character that ended it, or the output would change
        // order.
        if (in_run) transliterate_runs(out, title.substr(run_begin, begin - run_begin), options);
        in_run = false;
        append_other(out, title.substr(begin, c.size), c, options);
    }
    // A run that reaches the end of the title has no following character to flush it.
    if (in_run) transliterate_runs(out, title.substr(run_begin), options);
    return out;
}

}   // namespace sablo::text
