/*
 * Supplies tests with real MP3 data and with reference samples to compare against. sox writes a
 * file into a scratch folder, its bytes are returned for decoding from memory, and libmpg123 can
 * decode the same file from disk. sox must be on the path and able to write MP3.
 */
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <mpg123.h>

namespace sablo::test {

// A folder of the test's own, removed at the end.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir()
    {
        // The process id keeps parallel test runs apart and the counter keeps folders within one
        // run apart: process 812 gets names ending in 812-0, then 812-1.
        path = std::filesystem::temp_directory_path() /
               ("sablo-audio-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    static int& counter()
    {
        static int n = 0;
        return n;
    }
};

inline std::vector<std::uint8_t> read_bytes(std::filesystem::path const& file)
{
    // A file that cannot be opened reads as an empty vector, not an error.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An MP3 made by sox (through LAME): seconds of the given tones at rate and channel count.
inline std::vector<std::uint8_t> make_mp3(std::filesystem::path const& folder, std::string const& name,
                                          double seconds, std::string const& tones, int rate = 44100,
                                          int channels = 2, int kbps = 128)
{
    auto const file = folder / name;
    // The quotes keep a path with spaces in one piece, so the path itself must hold no single
    // quote. tones stays unquoted because it has to split into several arguments.
    auto const command = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -C " +
                         std::to_string(kbps) + " '" + file.string() + "' synth " + std::to_string(seconds) +
                         " " + tones + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("sox failed: " + command);
    return read_bytes(file);
}

// Every sample of an MP3 file decoded by libmpg123 from the file, as signed 16-bit values.
inline std::vector<std::int16_t> decode_file(std::filesystem::path const& file)
{
    int error = 0;
    auto* handle = mpg123_new(nullptr, &error);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears every output format; the loop then allows only signed 16-bit at each rate, so samples
    // keep the file's own rate and channel count.
    mpg123_format_none(handle);
    long const* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    std::vector<std::int16_t> samples;
    if (mpg123_open(handle, file.c_str()) == MPG123_OK) {
        std::vector<std::int16_t> chunk(8192);
        for (;;) {
            std::size_t done = 0;
            int const rc = mpg123_read(handle, chunk.data(), chunk.size() * 2, &done);
            // Samples are kept before the result is checked, since the read that reports the end
            // may still deliver some. done counts bytes, two to a sample.
            samples.insert(samples.end(), chunk.begin(),
                           chunk.begin() + static_cast<std::ptrdiff_t>(done / 2));
            // A new format is reported before its samples, so it must not end the loop. Any other
            // result does, and what was decoded so far is returned.
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
        }
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    return samples;
}

inline std::vector<std::int16_t> as_samples(std::vector<std::uint8_t> const& bytes)
{
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

}   // namespace sablo::test
