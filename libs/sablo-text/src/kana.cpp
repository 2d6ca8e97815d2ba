/*
 * Cuts text into kana syllables and spells them in Latin letters. for_each_syllable finds the
 * borders and hands out slices of the input, append_romaji spells a slice, and append_kana_words
 * joins the two with separators and capitals. The spelling rules look only at neighbours inside
 * the text they are given, so a stretch spelled in one go can differ from the same stretch spelled
 * syllable by syllable. Letters come from tables folded into one array at compile time, and
 * results are appended to the caller's string.
 */
#include "sablo/text/kana.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "kana_internal.hpp"
#include "unicode.hpp"
#include "utf8_reader.hpp"

namespace sablo::text {

namespace {

using detail::is_kana;

using KanaPair = std::pair<char32_t, char const*>;

// Hepburn for the plain and voiced rows, except ぢ di, づ du and を wo; small kana read as full-size.
// clang-format off
constexpr std::array<KanaPair, 82> kHiraganaRomaji{{
    {U'あ', "a"},   {U'い', "i"},   {U'う', "u"},   {U'え', "e"},  {U'お', "o"},
    {U'か', "ka"},  {U'き', "ki"},  {U'く', "ku"},  {U'け', "ke"}, {U'こ', "ko"},
    {U'さ', "sa"},  {U'し', "shi"}, {U'す', "su"},  {U'せ', "se"}, {U'そ', "so"},
    {U'た', "ta"},  {U'ち', "chi"}, {U'つ', "tsu"}, {U'て', "te"}, {U'と', "to"},
    {U'な', "na"},  {U'に', "ni"},  {U'ぬ', "nu"},  {U'ね', "ne"}, {U'の', "no"},
    {U'は', "ha"},  {U'ひ', "hi"},  {U'ふ', "fu"},  {U'へ', "he"}, {U'ほ', "ho"},
    {U'ま', "ma"},  {U'み', "mi"},  {U'む', "mu"},  {U'め', "me"}, {U'も', "mo"},
    {U'や', "ya"},  {U'ゆ', "yu"},  {U'よ', "yo"},
    {U'ら', "ra"},  {U'り', "ri"},  {U'る', "ru"},  {U'れ', "re"}, {U'ろ', "ro"},
    {U'わ', "wa"},  {U'を', "wo"},  {U'ん', "n"},
    {U'が', "ga"},  {U'ぎ', "gi"},  {U'ぐ', "gu"},  {U'げ', "ge"}, {U'ご', "go"},
    {U'ざ', "za"},  {U'じ', "ji"},  {U'ず', "zu"},  {U'ぜ', "ze"}, {U'ぞ', "zo"},
    {U'だ', "da"},  {U'ぢ', "di"},  {U'づ', "du"},  {U'で', "de"}, {U'ど', "do"},
    {U'ば', "ba"},  {U'び', "bi"},  {U'ぶ', "bu"},  {U'べ', "be"}, {U'ぼ', "bo"},
    {U'ぱ', "pa"},  {U'ぴ', "pi"},  {U'ぷ', "pu"},  {U'ぺ', "pe"}, {U'ぽ', "po"},
    {U'ぁ', "a"},   {U'ぃ', "i"},   {U'ぅ', "u"},   {U'ぇ', "e"},  {U'ぉ', "o"},
    {U'ゃ', "ya"},  {U'ゅ', "yu"},  {U'ょ', "yo"},
    {U'ゎ', "wa"},  {U'ゐ', "wi"},  {U'ゑ', "we"},
}};
// clang-format on

// clang-format off
constexpr std::array<KanaPair, 83> kKatakanaRomaji{{
    {U'ア', "a"},   {U'イ', "i"},   {U'ウ', "u"},   {U'エ', "e"},  {U'オ', "o"},
    {U'カ', "ka"},  {U'キ', "ki"},  {U'ク', "ku"},  {U'ケ', "ke"}, {U'コ', "ko"},
    {U'サ', "sa"},  {U'シ', "shi"}, {U'ス', "su"},  {U'セ', "se"}, {U'ソ', "so"},
    {U'タ', "ta"},  {U'チ', "chi"}, {U'ツ', "tsu"}, {U'テ', "te"}, {U'ト', "to"},
    {U'ナ', "na"},  {U'ニ', "ni"},  {U'ヌ', "nu"},  {U'ネ', "ne"}, {U'ノ', "no"},
    {U'ハ', "ha"},  {U'ヒ', "hi"},  {U'フ', "fu"},  {U'ヘ', "he"}, {U'ホ', "ho"},
    {U'マ', "ma"},  {U'ミ', "mi"},  {U'ム', "mu"},  {U'メ', "me"}, {U'モ', "mo"},
    {U'ヤ', "ya"},  {U'ユ', "yu"},  {U'ヨ', "yo"},
    {U'ラ', "ra"},  {U'リ', "ri"},  {U'ル', "ru"},  {U'レ', "re"}, {U'ロ', "ro"},
    {U'ワ', "wa"},  {U'ヲ', "wo"},  {U'ン', "n"},
    {U'ガ', "ga"},  {U'ギ', "gi"},  {U'グ', "gu"},  {U'ゲ', "ge"}, {U'ゴ', "go"},
    {U'ザ', "za"},  {U'ジ', "ji"},  {U'ズ', "zu"},  {U'ゼ', "ze"}, {U'ゾ', "zo"},
    {U'ダ', "da"},  {U'ヂ', "di"},  {U'ヅ', "du"},  {U'デ', "de"}, {U'ド', "do"},
    {U'バ', "ba"},  {U'ビ', "bi"},  {U'ブ', "bu"},  {U'ベ', "be"}, {U'ボ', "bo"},
    {U'パ', "pa"},  {U'ピ', "pi"},  {U'プ', "pu"},  {U'ペ', "pe"}, {U'ポ', "po"},
    {U'ァ', "a"},   {U'ィ', "i"},   {U'ゥ', "u"},   {U'ェ', "e"},  {U'ォ', "o"},
    {U'ャ', "ya"},  {U'ュ', "yu"},  {U'ョ', "yo"},
    {U'ヮ', "wa"},  {U'ヴ', "vu"},  {U'ヵ', "ka"},  {U'ヶ', "ke"},
}};
// clang-format on

struct YoonRow {
    char32_t hiragana;
    char32_t katakana;
    // Indexed by small_y_index(), so the order ya, yu, yo must match the numbers it returns.
    std::array<char const*, 3> forms;   // with small ya, yu, yo
};

// A kana without a row here keeps its own reading before a small ya, yu or yo, and the small kana
// is then read as full-size: て with ゃ gives "teya".
constexpr std::array<YoonRow, 12> kYoonRomaji{{
    {U'ぢ', U'ヂ', {"dya", "dyu", "dyo"}},
    {U'き', U'キ', {"kya", "kyu", "kyo"}},
    {U'ぎ', U'ギ', {"gya", "gyu", "gyo"}},
    {U'し', U'シ', {"sha", "shu", "sho"}},
    {U'じ', U'ジ', {"ja", "ju", "jo"}},
    {U'ち', U'チ', {"cha", "chu", "cho"}},
    {U'に', U'ニ', {"nya", "nyu", "nyo"}},
    {U'ひ', U'ヒ', {"hya", "hyu", "hyo"}},
    {U'び', U'ビ', {"bya", "byu", "byo"}},
    {U'ぴ', U'ピ', {"pya", "pyu", "pyo"}},
    {U'み', U'ミ', {"mya", "myu", "myo"}},
    {U'り', U'リ', {"rya", "ryu", "ryo"}},
}};

// The mark has no romaji of its own; append_romaji repeats the letter before it instead.
constexpr char32_t kLongMark = U'ー';

// Neither form appears in the romaji tables, so callers must test for a small tsu before they
// treat a missing romaji as unknown text.
constexpr bool is_small_tsu(char32_t c)
{
    return c == U'っ' || c == U'ッ';
}

// 0, 1, 2 for small ya, yu, yo of either script; -1 for anything else.
constexpr int small_y_index(char32_t c)
{
    switch (c) {
        case U'ゃ':
        case U'ャ':
            return 0;
        case U'ゅ':
        case U'ュ':
            return 1;
        case U'ょ':
        case U'ョ':
            return 2;
        default:
            return -1;
    }
}

constexpr bool is_small_y(char32_t c)
{
    return small_y_index(c) >= 0;
}

// Both tables folded into one array over the kana blocks: their code points never overlap, so the
// hiragana-first lookup order cannot change an answer.
using RomajiIndex = std::array<char const*, detail::kKanaLast - detail::kKanaFirst + 1>;

constexpr RomajiIndex build_romaji_index()
{
    // The empty braces set every slot to null, which is how kana without a table entry are
    // recognised later.
    RomajiIndex index{};
    for (auto const& [kana, romaji] : kKatakanaRomaji)
        index[kana - detail::kKanaFirst] = romaji;
    for (auto const& [kana, romaji] : kHiraganaRomaji)
        index[kana - detail::kKanaFirst] = romaji;
    return index;
}

constexpr RomajiIndex kRomajiIndex = build_romaji_index();

constexpr char const* romaji_of(char32_t c)
{
    // The range check has to come first, as it keeps the subtraction inside the array. A null
    // result means either no kana or a kana without a reading of its own, such as a small tsu.
    return is_kana(c) ? kRomajiIndex[c - detail::kKanaFirst] : nullptr;
}

constexpr YoonRow const* yoon_row(char32_t c)
{
    for (auto const& row : kYoonRomaji)
        if (row.hiragana == c || row.katakana == c) return &row;
    return nullptr;
}

// Byte lengths of the syllables of `text`; each syllable is a contiguous stretch of it, so callers
// can slice the text instead of copying pieces.
template <typename Emit>
void for_each_syllable(std::string_view text, Emit&& emit)
{
    detail::Utf8Reader reader{text};
    // The latest syllable is held back rather than emitted at once, because a long mark that
    // follows can still extend it. With かーー the first mark is taken together with か and the second
    // one stretches the held slice.
    std::size_t last_begin = 0;
    std::size_t last_end = 0;
    bool have_last = false;
    auto const flush = [&] {
        if (have_last) emit(text.substr(last_begin, last_end - last_begin));
    };
    while (!reader.done()) {
        auto const begin = reader.pos();
        auto const c = reader.next();
        // A long mark joins whatever came before it, even text that is not kana. At the very start
        // there is nothing to join, so it falls through and becomes a syllable of its own.
        if (c.valid && c.code_point == kLongMark && have_last) {
            last_end = reader.pos();
            continue;
        }
        // A small tsu belongs to the kana after it, together with that kana's small ya, yu or yo:
        // っちゃ is one syllable. At the end of the text, before another small tsu or before other
        // text it stands alone.
        if (c.valid && is_small_tsu(c.code_point)) {
            if (!reader.done()) {
                auto const next = reader.peek();
                if (next.valid && is_kana(next.code_point) && !is_small_tsu(next.code_point)) {
                    reader.next();
                    if (!reader.done() && reader.peek().valid && is_small_y(reader.peek().code_point))
                        reader.next();
                }
            }
        } else if (c.valid && is_kana(c.code_point) && c.code_point != kLongMark) {
            // The order matters: a small ya, yu or yo comes first and a long mark after it, so きゃー
            // stays whole. The small kana is taken even when the pair has no row in kYoonRomaji.
            if (!reader.done() && reader.peek().valid && is_small_y(reader.peek().code_point)) reader.next();
            if (!reader.done() && reader.peek().valid && reader.peek().code_point == kLongMark) reader.next();
        }
        // The held slice goes out before its bounds are overwritten. Each new slice begins where
        // the last one ended, so together the slices cover the text without gaps.
        flush();
        last_begin = begin;
        last_end = reader.pos();
        have_last = true;
    }
    // Emits the syllable still held at the end; for an empty text nothing was held and nothing is
    // emitted.
    flush();
}

void append_separator(std::string& out, char32_t separator)
{
    append_utf8(out, separator);
}

}   // namespace

namespace detail {

// Walks the text with one character of lookahead and appends its spelling. For きゃっと the き and ゃ
// give "kya", the small tsu adds the "t" of the next kana and と gives "to": "kyatto". Despite the
// parameter name, longer text works too.
void append_romaji(std::string& out, std::string_view syllable)
{
    Utf8Reader reader{syllable};
    // `out` may already hold earlier pieces; the check for a preceding n must look only at what
    // this call has added.
    auto const start = out.size();
    char last_letter = 0;
    while (!reader.done()) {
        auto const begin = reader.pos();
        auto const c = reader.next();
        auto const next = reader.done() ? Utf8Char{0, 0, false} : reader.peek();
        char const* const next_romaji = next.valid ? romaji_of(next.code_point) : nullptr;
        char const* const romaji = c.valid ? romaji_of(c.code_point) : nullptr;

        if (c.valid && is_small_tsu(c.code_point)) {
            // Doubling n would read as a different sound, so a small tsu before or after it stays silent.
            if (next_romaji && next_romaji[0] != 'n' && !(out.size() > start && out.back() == 'n'))
                out.push_back(next_romaji[0]);
        } else if (c.valid && c.code_point == kLongMark) {
            // Repeats the last letter, so ラー becomes "raa". With no romaji before it the mark is
            // dropped.
            if (last_letter) out.push_back(last_letter);
        } else if (romaji) {
            auto const* row = next.valid ? yoon_row(c.code_point) : nullptr;
            auto const y = next.valid ? small_y_index(next.code_point) : -1;
            if (row && y >= 0) {
                std::string_view const form = row->forms[static_cast<std::size_t>(y)];
                out.append(form);
                last_letter = form.back();
                // The small kana is already part of the combined form, and leaving it unread would
                // spell it a second time.
                reader.next();
            } else if ((c.code_point == U'ん' || c.code_point == U'ン') && next_romaji &&
                       (next_romaji[0] == 'b' || next_romaji[0] == 'm' || next_romaji[0] == 'p')) {
                // Before b, m or p the n is written m: さんぽ as one text gives "sampo". In
                // append_kana_words ん is a syllable by itself with no next character, so there it
                // stays "n".
                out.push_back('m');
            } else {
                std::string_view const form = romaji;
                out.append(form);
                last_letter = form.back();
            }
        } else {
            // Copies the original bytes rather than the decoded character, so an ill-formed byte
            // also passes through unchanged instead of turning into U+FFFD.
            out.append(syllable.substr(begin, c.size));
        }
    }
}

void capitalize_at(std::string& out, std::size_t pos)
{
    // A lone small tsu or long mark spells to nothing, so the position can equal the end of the
    // string.
    if (pos >= out.size()) return;
    auto const first = static_cast<unsigned char>(out[pos]);
    if (first < 0x80) {
        if (first >= 'a' && first <= 'z') out[pos] = static_cast<char>(first - 'a' + 'A');
        return;
    }
    auto const c = decode_at(out, pos);
    // An ill-formed byte has no upper case and stays as it is.
    if (!c.valid) return;
    std::string upper;
    append_upper(upper, c.code_point);
    // The upper-case form can differ in length from the original, as with "ß", which becomes "SS",
    // so the character is replaced rather than overwritten in place.
    out.replace(pos, c.size, upper);
}

void append_kana_words(std::string& out, std::string_view text, char32_t separator, bool capitalize)
{
    bool first = true;
    for_each_syllable(text, [&](std::string_view syllable) {
        if (!first) append_separator(out, separator);
        first = false;
        // Taken after the separator is written, so the capital goes to the first letter of the new
        // piece. With '-' as separator きゃっと becomes "Kya-Tto".
        auto const start = out.size();
        append_romaji(out, syllable);
        if (capitalize) capitalize_at(out, start);
    });
}

}   // namespace detail

std::vector<std::string> kana_syllables(std::string_view text)
{
    std::vector<std::string> syllables;
    // The slices point into the caller's text, so each is copied into a string that can outlive
    // it.
    for_each_syllable(text, [&](std::string_view syllable) { syllables.emplace_back(syllable); });
    return syllables;
}

std::string kana_to_romaji(std::string_view text)
{
    std::string out;
    // The whole text goes through in one call, so ん and a small tsu can see the kana after them
    // across syllable borders.
    detail::append_romaji(out, text);
    return out;
}

std::string kana_to_romaji_words(std::string_view text, char32_t separator, bool capitalize)
{
    std::string out;
    detail::append_kana_words(out, text, separator, capitalize);
    return out;
}

std::string capitalize_first(std::string_view text)
{
    std::string out{text};
    detail::capitalize_at(out, 0);
    return out;
}

}   // namespace sablo::text
