#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct mpg123_handle_struct;

namespace sablo::audio {

// libmpg123 over a song held in memory: the decoder reads the buffer it owns, nothing is copied.
// Output is interleaved signed 16-bit samples in the machine's byte order.
class MpegDecoder {
public:
    struct Format {
        long rate = 0;
        int channels = 0;
    };

    // Throws a Decode AudioError with the decoder's text when the bytes hold no MPEG audio.
    explicit MpegDecoder(std::vector<std::uint8_t> song);
    ~MpegDecoder();
    MpegDecoder(MpegDecoder const&) = delete;
    MpegDecoder& operator=(MpegDecoder const&) = delete;

    Format format() const noexcept { return format_; }

    // Fills out with the next samples. Returns the bytes written; 0 with format_changed set when
    // the samples that follow have a new format, 0 otherwise only at the end of the stream.
    std::size_t read(std::span<std::uint8_t> out, bool& format_changed);

    bool finished() const noexcept { return finished_; }

    // What the decoder's reader sees: the song and the read position within it.
    struct Source {
        std::vector<std::uint8_t> bytes;
        std::size_t offset = 0;
    };

private:
    Source source_;
    mpg123_handle_struct* handle_ = nullptr;
    Format format_;
    bool finished_ = false;
};

}   // namespace sablo::audio
