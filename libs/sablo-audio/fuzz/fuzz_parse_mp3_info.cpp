/*
 * Feeds arbitrary bytes to the MP3 frame scan and aborts when a result has a layer, channel count,
 * rate or input size outside what its tables and four-byte header allow; finding no frame passes.
 */
#include <cstdio>
#include <cstdlib>

#include "sablo/audio/mp3_info.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const info = sablo::audio::parse_mp3_info(std::span<std::uint8_t const>(data, size));
    if (!info) return 0;
    bool const sane = info->layer >= 1 && info->layer <= 3 && (info->channels == 1 || info->channels == 2) &&
                      info->sample_rate >= 8000 && info->sample_rate <= 48000 && info->bit_rate >= 8 &&
                      info->bit_rate <= 448 && size >= 4;
    if (!sane) {
        std::fprintf(stderr, "invariant broken: first frame parameters out of range\n");
        std::abort();
    }
    return 0;
}
