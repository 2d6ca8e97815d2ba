// Titles per second of the slug and the noise stripping over generated titles, with ICU's Han to
// Latin transliterator over the same titles as a point of comparison.
#include <benchmark/benchmark.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sablo/text/slug.hpp"
#include "sablo/text/strip.hpp"
#include "sablo/text/utf8.hpp"

namespace {
using sablo::text::append_utf8;

constexpr std::size_t kTitles = 10'000;

// A fixed generator, so every run and every machine times the same corpus.
class Random {
public:
    // Advances the state by one xorshift step and reduces it to 0 up to n - 1. `n` must not be 0,
    // and every call moves the sequence on, so adding, dropping or reordering a call changes all
    // titles after it.
    std::uint32_t below(std::uint32_t n)
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ % n);
    }
    // Takes the array by reference so that N is deduced from it; adding a word to a list therefore
    // needs no other edit, but it does change the corpus.
    template <typename T, std::size_t N>
    T const& pick(T const (&items)[N])
    {
        return items[below(N)];
    }

private:
    // Must not be zero: shifts and XORs would keep it zero for good, and below() would then return
    // 0 each time.
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

std::string chinese_word(Random& random)
{
    std::string word;
    // Gives two to four characters between U+4E00 and U+9FA4, as the upper bound is exclusive.
    for (auto n = 2 + random.below(3); n > 0; --n)
        append_utf8(word, 0x4E00 + random.below(0x9FA5 - 0x4E00));
    return word;
}

std::string kana_word(Random& random)
{
    std::string word;
    char32_t const base = random.below(2) ? 0x3041 : 0x30A1;   // hiragana or katakana
    for (auto n = 2 + random.below(4); n > 0; --n) {
        // The 0x52 offsets run from small a to wo in either script (U+3041 to U+3092, or U+30A1 to
        // U+30F2), so one base serves both.
        append_utf8(word, base + random.below(0x52));
        // One time in eight a long mark follows and one time in eight a small tsu. Both depend on
        // their neighbours when converted, so they exercise more than plain table lookups.
        switch (random.below(8)) {
            case 0:
                append_utf8(word, U'ー');
                break;
            case 1:
                append_utf8(word, base == 0x3041 ? U'っ' : U'ッ');
                break;
            default:
                break;
        }
    }
    return word;
}

std::vector<std::string> make_titles()
{
    char const* const latin[] = {"Love",   "Song", "Night",   "Tokyo", "Dream", "feat.", "Blue", "Remix",
                                 "Summer", "Rain", "Forever", "Stay",  "ver.2", "01",    "2023"};
    char const* const tags[] = {"(Live)", "[HQ]",          "【MV】", "「TV size」", "（钢琴版）",
                                "『OP』", "(feat. A [B])", "{4K}",   "〔限定〕",    "\"Cover\""};
    char const* const noise[] = {"Hi-Res", "FLAC",     "1080P", "bilibili", "无损",     "高清",
                                 "60fps",  "Lossless", "MV",    "哔哩哔哩", "ＦＵＬＬ", "　"};
    Random random;
    std::vector<std::string> titles;
    titles.reserve(kTitles);
    while (titles.size() < kTitles) {
        std::string title;
        // A title has two to six parts.
        for (auto parts = 2 + random.below(5); parts > 0; --parts) {
            // Three times in four a space separates the parts; otherwise they touch, which gives
            // runs of mixed scripts. The emptiness test comes first, so no number is drawn for the
            // first part.
            if (!title.empty() && random.below(4) != 0) title += ' ';
            // Chinese words get two of the six outcomes, the other kinds one each.
            switch (random.below(6)) {
                case 0:
                case 1:
                    title += chinese_word(random);
                    break;
                case 2:
                    title += kana_word(random);
                    break;
                case 3:
                    title += random.pick(latin);
                    break;
                case 4:
                    title += random.pick(tags);
                    break;
                default:
                    title += random.pick(noise);
                    break;
            }
        }
        titles.push_back(std::move(title));
    }
    return titles;
}

std::vector<std::string> const& titles()
{
    // Built on the first call and shared by the benchmarks afterwards, so they all work through
    // the same titles.
    static auto const corpus = make_titles();
    return corpus;
}

// To be called after the timing loop, when the iteration count is final. One iteration covers the
// whole corpus, so the totals are iterations times titles and iterations times the UTF-8 bytes of
// the input.
void finish(benchmark::State& state)
{
    std::int64_t bytes = 0;
    for (auto const& title : titles())
        bytes += static_cast<std::int64_t>(title.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(titles().size()));
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ToSlug(benchmark::State& state)
{
    sablo::text::SlugOptions const options{U'-', true, true};
    for (auto _ : state)
        for (auto const& title : titles())
            benchmark::DoNotOptimize(sablo::text::to_slug(title, options));
    finish(state);
}
BENCHMARK(BM_ToSlug)->Unit(benchmark::kMillisecond);

void BM_StripNoise(benchmark::State& state)
{
    // Both stop words also occur in the word list of make_titles(), so the custom-word search
    // meets real hits, and every optional step is switched on.
    sablo::text::StripOptions const options{{"feat.", "ver.2"}, true, true, true};
    for (auto _ : state)
        for (auto const& title : titles())
            benchmark::DoNotOptimize(sablo::text::strip_noise(title, options));
    finish(state);
}
BENCHMARK(BM_StripNoise)->Unit(benchmark::kMillisecond);

void BM_IcuHanLatin(benchmark::State& state)
{
    // ICU functions return at once when the status passed in already holds a failure, so it has to
    // start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> const transliterator{
        icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status)};
    // Without the transliterator the benchmark is reported as skipped with ICU's error name, and
    // the return keeps the loop from using a null pointer.
    if (U_FAILURE(status) || !transliterator) {
        state.SkipWithError(u_errorName(status));
        return;
    }
    for (auto _ : state) {
        for (auto const& title : titles()) {
            // The conversions from and to UTF-8 are timed as well, because to_slug also takes and
            // returns UTF-8. The string `out` is new for each title since toUTF8String appends to
            // it.
            auto text = icu::UnicodeString::fromUTF8(title);
            transliterator->transliterate(text);
            std::string out;
            text.toUTF8String(out);
            benchmark::DoNotOptimize(out);
        }
    }
    finish(state);
}
BENCHMARK(BM_IcuHanLatin)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
