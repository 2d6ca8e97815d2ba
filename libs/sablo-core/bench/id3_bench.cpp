// Time to read the texts of a tag built to make a reader inflate without end, beside a tag of the
// same size whose frames are stored plain: both should take about what their bytes take.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <span>
#include <vector>

#include "sablo/core/api/id3_tags.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kFrames = 3000;
constexpr std::size_t kDeclared = 0x100000;   // each frame's inflated size: the largest one frame may take

void put_be32(Bytes& out, std::size_t n)
{
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<std::uint8_t>(n >> shift));
}

// A v2.3 tag around `frames`, then the audio that makes the file `file_size` bytes.
Bytes tagged(Bytes const& frames, std::size_t file_size)
{
    Bytes out{'I', 'D', '3', 3, 0, 0};
    auto const n = frames.size();
    for (int shift : {21, 14, 7, 0})
        out.push_back(static_cast<std::uint8_t>(n >> shift & 0x7F));
    out.insert(out.end(), frames.begin(), frames.end());
    out.resize(std::max(out.size(), file_size), 0x55);
    return out;
}

void frame(Bytes& out, std::uint8_t format, Bytes const& data)
{
    out.insert(out.end(), {'T', 'I', 'T', '2'});
    put_be32(out, data.size());
    out.insert(out.end(), {0, format});
    out.insert(out.end(), data.begin(), data.end());
}

// 3,000 title frames, each a zlib stream of a title and 1 MiB less of zeros.
Bytes const& inflating_file()
{
    static Bytes const file = [] {
        Bytes text(kDeclared, 0);
        text[0] = 3, text[1] = 'T';
        Bytes stream(compressBound(text.size()));
        uLongf length = stream.size();
        compress2(stream.data(), &length, text.data(), text.size(), Z_BEST_COMPRESSION);
        stream.resize(length);
        Bytes data;
        put_be32(data, kDeclared);
        data.insert(data.end(), stream.begin(), stream.end());
        Bytes frames;
        for (std::size_t i = 0; i < kFrames; ++i)
            frame(frames, 0x80, data);
        return tagged(frames, 0);
    }();
    return file;
}

// The same number of bytes, its tag holding title frames as large, stored plain.
Bytes const& plain_file()
{
    static Bytes const file = [] {
        auto const frame_size = (inflating_file().size() - 10) / kFrames - 10;
        Bytes data(frame_size, 't');
        data[0] = 3;
        Bytes frames;
        for (std::size_t i = 0; i < kFrames; ++i)
            frame(frames, 0, data);
        return tagged(frames, inflating_file().size());
    }();
    return file;
}

void read(benchmark::State& state, Bytes const& file)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sablo::core::read_id3_tags(file));
    state.counters["MB"] = static_cast<double>(file.size()) / 1e6;
}

void BM_ReadTagsOfCompressedFrames(benchmark::State& state)
{
    read(state, inflating_file());
}
BENCHMARK(BM_ReadTagsOfCompressedFrames)->Unit(benchmark::kMillisecond);

void BM_ReadTagsOfPlainFrames(benchmark::State& state)
{
    read(state, plain_file());
}
BENCHMARK(BM_ReadTagsOfPlainFrames)->Unit(benchmark::kMillisecond);

}   // namespace
BENCHMARK_MAIN();
