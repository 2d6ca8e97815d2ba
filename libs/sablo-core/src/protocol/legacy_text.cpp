#include "protocol/legacy_text.hpp"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "protocol/text_codec.hpp"
#include "sablo/text/utf8.hpp"

namespace sablo::core::codec {
namespace {

// How common a two-byte GBK character is in written Chinese.
enum class Han : std::uint8_t {
    Common,        // GB2312's first level, or Big5's frequent range
    Level2,        // GB2312's second level
    Punctuation,   // GB2312's punctuation and full-width Latin rows
    Symbol,        // its other symbol rows: kana, Greek, Cyrillic, box drawing
    Rare,          // anything else GBK added
    PrivateUse,    // user-defined: no tagger's Chinese lands there, while Western pairs like "üß" do
};

std::size_t gbk_pointer(std::uint8_t lead, std::uint8_t trail)
{
    return (lead - 0x81u) * 190 + (trail - (trail < 0x7F ? 0x40u : 0x41u));
}

// Built once from ICU's converters: the two GB2312 levels by their bytes, and a character GBK added
// by where Big5 keeps it, so traditional text weighs like simplified.
std::vector<Han> const& han_classes()
{
    static std::vector<Han> const table = [] {
        std::vector<Han> t(std::size_t{126} * 190, Han::Rare);
        UErrorCode status = U_ZERO_ERROR;
        using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;
        Converter const gbk(ucnv_open("gb18030", &status), &ucnv_close);
        Converter const big5(ucnv_open("Big5", &status), &ucnv_close);
        if (U_FAILURE(status)) return t;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                auto& han = t[gbk_pointer(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail))];
                char const bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                UChar units[4];
                status = U_ZERO_ERROR;
                auto const n = ucnv_toUChars(gbk.get(), units, 4, bytes, 2, &status);
                if (U_FAILURE(status) || n != 1) continue;
                if (units[0] >= 0xE000 && units[0] <= 0xF8FF) {
                    han = Han::PrivateUse;
                } else if (trail >= 0xA1 && lead >= 0xB0 && lead <= 0xD7) {
                    han = Han::Common;
                } else if (trail >= 0xA1 && lead >= 0xD8 && lead <= 0xF7) {
                    han = Han::Level2;
                } else if (trail >= 0xA1 && (lead == 0xA1 || lead == 0xA3)) {
                    han = Han::Punctuation;
                } else if (trail >= 0xA1 && lead >= 0xA2 && lead <= 0xA9) {
                    han = Han::Symbol;
                } else {
                    char big5_bytes[4];
                    status = U_ZERO_ERROR;
                    ucnv_setFromUCallBack(big5.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                                          &status);
                    auto const m = ucnv_fromUChars(big5.get(), big5_bytes, 4, units, 1, &status);
                    auto const code = m == 2 ? (static_cast<unsigned char>(big5_bytes[0]) << 8 |
                                                static_cast<unsigned char>(big5_bytes[1]))
                                             : 0;
                    if (U_SUCCESS(status) && code >= 0xA440 && code <= 0xC67E) han = Han::Common;
                }
            }
        }
        return t;
    }();
    return table;
}

// What a text's GBK reading weighs, lighter the likelier; none when it lands in the user-defined
// areas. The bytes decode as GBK.
std::optional<int> chinese_weight(std::span<std::uint8_t const> bytes)
{
    auto const& classes = han_classes();
    int weight = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        auto const b = bytes[i];
        if (b < 0x80) {
            ++i;
        } else if (b == 0x80) {
            weight += 2, ++i;
        } else if (bytes[i + 1] >= 0x30 && bytes[i + 1] <= 0x39) {
            weight += 3, i += 4;
        } else {
            switch (classes[gbk_pointer(b, bytes[i + 1])]) {
                case Han::Common:
                    weight -= 1;
                    break;
                case Han::Level2:
                    break;
                case Han::Punctuation:
                    weight += 1;
                    break;
                case Han::Symbol:
                case Han::Rare:
                    weight += 2;
                    break;
                case Han::PrivateUse:
                    return std::nullopt;
            }
            i += 2;
        }
    }
    return weight;
}

// What Windows-1252 makes of a byte at 0x80-0xFF.
enum class Latin : std::uint8_t {
    Lower,
    Upper,
    RareLower,   // letters few Western titles hold, and every GBK lead byte may give
    RareUpper,
    Mark,         // quotes, dashes, ¡ ¿ « »: at home beside words
    Sign,         // © ® ° § £ and the like: seen, but seldom
    Symbol,       // ¼ ¶ ± × ÷ and the like: hardly ever in a title
    Unassigned,   // a byte Windows-1252 leaves unassigned: the text is not Western
};

constexpr std::array<Latin, 128> kLatinClasses = [] {
    std::array<Latin, 128> t{};
    auto const set = [&](std::string_view bytes, Latin latin) {
        for (auto const b : bytes)
            t[static_cast<std::uint8_t>(b) - 0x80] = latin;
    };
    for (unsigned b = 0xC0; b <= 0xDE; ++b)
        t[b - 0x80] = Latin::Upper;
    for (unsigned b = 0xDF; b <= 0xFF; ++b)
        t[b - 0x80] = Latin::Lower;
    set("\x83\x86\x87\x88\x89\x98\xA2\xA4\xA5\xA6\xA8\xAC\xAD\xAF\xB1\xB2\xB3\xB5\xB6\xB8\xB9\xBC\xBD\xBE\xD7"
        "\xF7",
        Latin::Symbol);
    set("\x82\x8B\x95\x99\x9B\xA0\xA3\xA7\xA9\xAA\xAE\xB0\xB4\xB7\xBA", Latin::Sign);
    set("\x80\x84\x85\x91\x92\x93\x94\x96\x97\xA1\xAB\xBB\xBF", Latin::Mark);
    set("\x81\x8D\x8F\x90\x9D", Latin::Unassigned);
    set("\x8C", Latin::Upper);   // Œ
    set("\x9C", Latin::Lower);   // œ
    set("\x8A\x8E\x9F\xC3\xCB\xCC\xCE\xCF\xD0\xD2\xD5\xD9\xDB\xDD\xDE", Latin::RareUpper);
    set("\x9A\x9E\xEC\xEE\xEF\xF0\xF2\xF9\xFB\xFD\xFE\xFF", Latin::RareLower);
    return t;
}();

bool ascii_letter(std::uint8_t b)
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// What a text's Windows-1252 reading weighs, lighter the likelier. A Western word holds its accented
// letters among plain ones, in one of the cases words are written in (lower, Capitalised, UPPER);
// Chinese read this way gives words of accented letters alone, capitals after small letters, and
// symbols or ASCII punctuation glued to letters.
int western_weight(std::span<std::uint8_t const> bytes)
{
    struct Word {
        int accented = 0;
        int rare = 0;
        int plain = 0;
        int uppers_first = 0;
        bool lower_seen = false;
        bool odd_case = false;
        std::array<std::uint8_t, 2> first_accented{};
    };
    int weight = 0;
    Word word;
    // "öö": a small letter written twice as a word of its own, as Estonian writes night. Only small
    // letters: a capital and its small letter ("Ìì", "Çç") is also a common character (天, 晴).
    auto const one_letter_twice = [&] {
        return word.accented == 2 && word.plain == 0 && word.first_accented[0] == word.first_accented[1] &&
               word.first_accented[0] >= 0xDF;
    };
    auto const end_word = [&] {
        if (one_letter_twice()) {
            weight -= 2;
        } else if (word.accented > 0) {
            if (word.odd_case)
                weight += 2;
            else if (word.plain > 0)
                weight -= word.accented - word.rare;
            else if (word.accented > 1)
                weight += 1;
            weight += word.rare;
        }
        word = {};
    };
    auto const letter = [&](bool upper) {
        if (upper && word.lower_seen) word.odd_case = true;
        if (upper && !word.lower_seen) ++word.uppers_first;
        if (!upper && word.uppers_first > 1) word.odd_case = true;
        if (!upper) word.lower_seen = true;
    };
    constexpr std::string_view kGluedPunctuation = "@[\\]^_`{|}~";
    bool after_accented = false;
    bool after_digit = false;
    for (auto const b : bytes) {
        if (b < 0x80) {
            if (ascii_letter(b)) {
                ++word.plain;
                letter(b <= 'Z');
            } else {
                if (after_accented && kGluedPunctuation.find(static_cast<char>(b)) != std::string_view::npos)
                    weight += 2;
                end_word();
            }
            after_accented = false;
            after_digit = b >= '0' && b <= '9';
            continue;
        }
        auto const latin = kLatinClasses[b - 0x80];
        after_accented = latin == Latin::Lower || latin == Latin::Upper || latin == Latin::RareLower ||
                         latin == Latin::RareUpper;
        if (after_accented) {
            if (word.accented < 2) word.first_accented[static_cast<std::size_t>(word.accented)] = b;
            ++word.accented;
            if (latin == Latin::RareLower || latin == Latin::RareUpper) ++word.rare;
            letter(latin == Latin::Upper || latin == Latin::RareUpper);
        } else {
            end_word();
            // 45° is a Western reading of its own
            if (latin == Latin::Sign && !(b == 0xB0 && after_digit)) weight += 1;
            if (latin == Latin::Symbol) weight += 2;
        }
        after_digit = false;
    }
    end_word();
    return weight;
}

// Chinese is written in two-byte characters with at least one byte of each above 0x7F, while a
// Western word holds a few accented letters among ASCII ones. Among the words holding any byte above
// 0x7F, such bytes are weighed against the letters beside them (0x40-0x7F, where GBK's second bytes
// also lie).
bool mostly_high_bytes(std::span<std::uint8_t const> bytes)
{
    std::size_t high = 0;
    std::size_t letters = 0;
    std::size_t word_high = 0;
    std::size_t word_letters = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == ' ') {
            if (word_high > 0) high += word_high, letters += word_letters;
            word_high = word_letters = 0;
        } else if (bytes[i] >= 0x80) {
            ++word_high;
        } else if (bytes[i] >= 0x40) {
            ++word_letters;
        }
    }
    return high > letters;
}

bool reads_as_chinese(std::span<std::uint8_t const> bytes)
{
    auto const chinese = chinese_weight(bytes);
    if (!chinese) return false;
    if (std::any_of(bytes.begin(), bytes.end(),
                    [](std::uint8_t b) { return b >= 0x80 && kLatinClasses[b - 0x80] == Latin::Unassigned; }))
        return true;
    auto const western = western_weight(bytes);
    return *chinese < western || (*chinese == western && mostly_high_bytes(bytes));
}

// GBK's reading when each of its characters is common Chinese.
bool all_common_chinese(std::span<std::uint8_t const> bytes)
{
    auto const& classes = han_classes();
    bool any = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        if (bytes[i] == 0x80 || (bytes[i + 1] >= 0x30 && bytes[i + 1] <= 0x39)) return false;
        if (classes[gbk_pointer(bytes[i], bytes[i + 1])] != Han::Common) return false;
        any = true;
        i += 2;
    }
    return any;
}

enum class Script : std::uint8_t { None, Latin, Greek, Cyrillic, Armenian, Hebrew, Arabic };

// A two-byte character's script, and whether it is a letter that text in that script is written
// with (false for the letters of the minor alphabets).
struct Letter {
    Script script = Script::None;
    bool core = false;
    bool mark = false;   // a combining mark or point: at home after a letter only
    bool sign = false;   // Latin-1's signs and controls: at home beside spaces and digits
    bool odd = false;    // phonetic, historic, or of a script no title of ours is written in
};

Letter letter_of(char32_t c)
{
    if (c < 0x80) return {};
    if (c < 0xC0 || c == 0xD7 || c == 0xF7) return {.sign = true};
    if (c <= 0xFF) return {Script::Latin, true};
    if (c <= 0x24F) return {Script::Latin, false};
    if (c <= 0x2FF) return {.odd = true};
    if (c <= 0x36F) return {.mark = true};
    if (c <= 0x3FF) return {Script::Greek, c >= 0x386 && c <= 0x3CE && c != 0x387 && c != 0x3A2};
    if (c >= 0x460 && c <= 0x489) return {.odd = true};
    if (c <= 0x52F) return {Script::Cyrillic, c <= 0x45F};
    if (c <= 0x58F) return {Script::Armenian, (c >= 0x531 && c <= 0x556) || (c >= 0x561 && c <= 0x587)};
    if (c <= 0x5CF) return {.mark = true};
    if (c <= 0x5FF) return {Script::Hebrew, c >= 0x5D0 && c <= 0x5EA};
    if (c >= 0x64B && c <= 0x652) return {.mark = true};
    if (c <= 0x6FF) return {Script::Arabic, c >= 0x621 && c <= 0x64A};
    return {.odd = true};
}

bool odd_utf8_mix(std::string_view text)
{
    std::vector<Letter> letters;
    for (std::size_t pos = 0; pos < text.size();) {
        auto const c = text::decode_at(text, pos);
        pos += c.size;
        letters.push_back(letter_of(c.code_point));
    }
    Script first = Script::None;
    bool any_core = false;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        auto const& l = letters[i];
        bool const after_letter = i > 0 && letters[i - 1].script != Script::None;
        bool const before_letter = i + 1 < letters.size() && letters[i + 1].script != Script::None;
        if (l.odd || (l.mark && !after_letter) || (l.sign && (after_letter || before_letter))) return true;
        if (l.script == Script::None) continue;
        if (first != Script::None && l.script != first) return true;
        first = l.script;
        any_core = any_core || l.core;
    }
    // letters of one script, none of them one its writers use every day
    return first != Script::None && !any_core;
}

}   // namespace

LegacyText read_legacy_text(std::span<std::uint8_t const> bytes)
{
    if (auto gbk = decode_gbk(bytes); gbk && reads_as_chinese(bytes))
        return {*std::move(gbk), LegacyScript::Chinese};
    return {windows_1252_to_utf8(bytes), LegacyScript::Western};
}

std::optional<std::string> chinese_behind_latin1(std::span<std::uint8_t const> bytes)
{
    auto gbk = decode_gbk(bytes, {.high_bytes_only = true});
    if (!gbk || !reads_as_chinese(bytes)) return std::nullopt;
    return gbk;
}

std::optional<std::string> chinese_behind_utf8(std::span<std::uint8_t const> bytes)
{
    // Latin letters say the text is Western, and three- or four-byte characters that it is UTF-8 after
    // all: a string of GBK pairs forms those only by chance, and seldom.
    if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return ascii_letter(b) || b >= 0xE0; }))
        return std::nullopt;
    if (!all_common_chinese(bytes) || !odd_utf8_mix(text::as_chars(bytes))) return std::nullopt;
    return decode_gbk(bytes);
}

}   // namespace sablo::core::codec
