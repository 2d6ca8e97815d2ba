/*
 * Decodes a song held in memory to 16-bit samples with libmpg123, which fetches the bytes through
 * the two Reader callbacks. Construction opens the stream and learns its format, or throws a
 * Decode error; read then hands out samples, reporting format changes, until the stream ends.
 */
#include "mpeg_decoder.hpp"

#include <sys/types.h>

#include <cstring>
#include <mutex>
#include <string>

#include <mpg123.h>

#include "sablo/audio/audio_error.hpp"

namespace sablo::audio {
namespace {

struct Reader {
    static ssize_t read(void* source, void* buffer, std::size_t size)
    {
        auto& s = *static_cast<MpegDecoder::Source*>(source);
        // The offset never passes the size, so the subtraction cannot wrap; at the end n is 0,
        // which tells the decoder the input is over.
        auto const n = std::min(size, s.bytes.size() - s.offset);
        std::memcpy(buffer, s.bytes.data() + s.offset, n);
        s.offset += n;
        return static_cast<ssize_t>(n);
    }

    static off_t seek(void* source, off_t offset, int whence)
    {
        auto& s = *static_cast<MpegDecoder::Source*>(source);
        off_t base = 0;
        if (whence == SEEK_CUR)
            base = static_cast<off_t>(s.offset);
        else if (whence == SEEK_END)
            base = static_cast<off_t>(s.bytes.size());
        else if (whence != SEEK_SET)
            return -1;
        auto const target = base + offset;
        // A target equal to the size is valid and means the end; a refused seek leaves the offset
        // unchanged.
        if (target < 0 || target > static_cast<off_t>(s.bytes.size())) return -1;
        s.offset = static_cast<std::size_t>(target);
        return target;
    }
};

std::string decoder_text(mpg123_handle* handle, int code)
{
    if (code == MPG123_DONE) return "no MPEG audio frame found";
    return handle ? mpg123_strerror(handle) : mpg123_plain_strerror(code);
}

}   // namespace

MpegDecoder::MpegDecoder(std::vector<std::uint8_t> song) : source_{std::move(song)}
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });

    int code = MPG123_OK;
    handle_ = mpg123_new(nullptr, &code);
    if (!handle_) throw AudioError::decode(decoder_text(nullptr, code));
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // one sample format for every rate and channel count: the output converts from there
    mpg123_format_none(handle_);
    long const* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i)
        mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    code = mpg123_replace_reader_handle(handle_, &Reader::read, &Reader::seek, nullptr);
    // The handle keeps the address of source_, so the decoder object must stay where it was built.
    if (code == MPG123_OK) code = mpg123_open_handle(handle_, &source_);
    int encoding = 0;
    if (code == MPG123_OK) code = mpg123_getformat(handle_, &format_.rate, &format_.channels, &encoding);
    if (code != MPG123_OK) {
        // The text is copied first because it is looked up through the handle. The destructor does
        // not run after a throwing constructor, so the handle is deleted here.
        auto text = decoder_text(handle_, code);
        mpg123_delete(handle_);
        throw AudioError::decode(text);
    }
}

MpegDecoder::~MpegDecoder()
{
    mpg123_close(handle_);
    mpg123_delete(handle_);
}

std::size_t MpegDecoder::read(std::span<std::uint8_t> out, bool& format_changed)
{
    format_changed = false;
    if (finished_) return 0;
    std::size_t done = 0;
    int const code = mpg123_read(handle_, out.data(), out.size(), &done);
    // A format change does not end the stream: the caller must check format_changed even when 0
    // bytes come back, then read on.
    if (code == MPG123_NEW_FORMAT) {
        int encoding = 0;
        mpg123_getformat(handle_, &format_.rate, &format_.channels, &encoding);
        format_changed = true;
        return done;
    }
    // a damaged stream ends where the decoder gives up
    if (code != MPG123_OK) finished_ = true;
    // Success without any bytes also counts as the end, so a caller reading until 0 does not spin.
    if (done == 0 && code == MPG123_OK) finished_ = true;
    return done;
}

}   // namespace sablo::audio
