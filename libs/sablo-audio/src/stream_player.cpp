#include "sablo/audio/stream_player.hpp"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include <SDL.h>

#include "mpeg_decoder.hpp"
#include "sablo/audio/audio_error.hpp"
#include "sablo/audio/mp3_info.hpp"

namespace sablo::audio {
namespace {

constexpr int kRequestedRate = 44100;
constexpr Uint8 kRequestedChannels = 2;
constexpr Uint16 kBufferFrames = 1024;
constexpr std::size_t kFlushSilenceFrames = 4096;
// one MPEG-1 frame of stereo samples
constexpr std::size_t kDecodeChunk = std::size_t{1152} * 2 * 2;

// One song on its way to the output: the decoder and SDL's conversion to the output's format.
class Track {
public:
    Track(std::vector<std::uint8_t> song, SDL_AudioSpec const& output)
        : decoder_(std::move(song)), output_(output)
    {
        open_converter();
    }
    ~Track() { SDL_FreeAudioStream(converter_); }
    Track(Track const&) = delete;
    Track& operator=(Track const&) = delete;

    // Writes up to out.size() bytes in the output's format; fewer only at the end of the song.
    std::size_t fill(std::span<std::uint8_t> out)
    {
        std::size_t filled = take_carried(out);
        while (filled < out.size()) {
            int const got =
                SDL_AudioStreamGet(converter_, out.data() + filled, static_cast<int>(out.size() - filled));
            if (got > 0) filled += static_cast<std::size_t>(got);
            if (filled == out.size() || exhausted_) break;
            feed();
            filled += take_carried(out.subspan(filled));
        }
        return filled;
    }

    // The decoder is at its end and every converted sample has been handed out.
    bool drained() const
    {
        return exhausted_ && carried_.empty() && SDL_AudioStreamAvailable(converter_) == 0;
    }

private:
    void open_converter()
    {
        auto const format = decoder_.format();
        converter_ =
            SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(format.channels),
                               static_cast<int>(format.rate), output_.format, output_.channels, output_.freq);
        if (!converter_) throw AudioError::decode(SDL_GetError());
    }

    void feed()
    {
        std::array<std::uint8_t, kDecodeChunk> pcm;
        bool format_changed = false;
        auto const n = decoder_.read(pcm, format_changed);
        if (n > 0) SDL_AudioStreamPut(converter_, pcm.data(), static_cast<int>(n));
        if (format_changed) {
            // what the old format still holds plays first
            flush_converter();
            auto const left = SDL_AudioStreamAvailable(converter_);
            auto const at = carried_.size();
            carried_.resize(at + static_cast<std::size_t>(left));
            SDL_AudioStreamGet(converter_, carried_.data() + at, left);
            SDL_FreeAudioStream(converter_);
            converter_ = nullptr;
            open_converter();
        }
        if (decoder_.finished()) {
            flush_converter();
            exhausted_ = true;
        }
    }

    // SDL's resampler keeps the last stretch of a song back even on a flush; silence behind the
    // song pushes it out.
    void flush_converter()
    {
        auto const format = decoder_.format();
        if (format.rate != output_.freq) {
            std::vector<std::uint8_t> const silence(
                kFlushSilenceFrames * 2 * static_cast<std::size_t>(format.channels), 0);
            SDL_AudioStreamPut(converter_, silence.data(), static_cast<int>(silence.size()));
        }
        SDL_AudioStreamFlush(converter_);
    }

    std::size_t take_carried(std::span<std::uint8_t> out)
    {
        auto const n = std::min(out.size(), carried_.size());
        if (n == 0)   // an empty vector's data() may be null, which memcpy must never get
            return 0;
        std::memcpy(out.data(), carried_.data(), n);
        carried_.erase(carried_.begin(), carried_.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }

    MpegDecoder decoder_;
    SDL_AudioSpec output_;
    SDL_AudioStream* converter_ = nullptr;
    std::vector<std::uint8_t> carried_;
    bool exhausted_ = false;
};

}   // namespace

// The sink: what the output's callback reads. Every field below device is read and written only
// under SDL's device lock, which SDL also holds while the callback runs.
struct StreamPlayer::Output {
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec spec{};
    PlayedOutHook on_played_out;
    std::unique_ptr<Track> track;
    bool paused = false;
    bool played_out = false;

    static void callback(void* self, Uint8* stream, int length)
    {
        static_cast<Output*>(self)->fill({stream, static_cast<std::size_t>(length)});
    }

    void fill(std::span<std::uint8_t> out)
    {
        std::size_t filled = 0;
        if (!paused && track && !played_out) {
            // the buffer before this one carried the last samples: it has been played
            if (track->drained()) {
                played_out = true;
                if (on_played_out) on_played_out();
            } else
                filled = track->fill(out);
        }
        std::memset(out.data() + filled, spec.silence, out.size() - filled);
    }

    // Runs f under the device lock; nothing of the callback runs meanwhile.
    template <class F>
    auto locked(F&& f)
    {
        SDL_LockAudioDevice(device);
        struct Unlock {
            SDL_AudioDeviceID device;
            ~Unlock() { SDL_UnlockAudioDevice(device); }
        } unlock{device};
        return f();
    }
};

namespace {

SDL_AudioDeviceID open_output(SDL_AudioSpec const& wanted, SDL_AudioSpec& obtained)
{
    constexpr int kChanges = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    if (auto const device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, kChanges)) return device;
    std::string const default_error = SDL_GetError();
    int const count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        auto const* name = SDL_GetAudioDeviceName(i, 0);
        if (!name) continue;
        if (auto const device = SDL_OpenAudioDevice(name, 0, &wanted, &obtained, kChanges)) return device;
    }
    throw AudioError::playback(count == 0 ? "NoDevice" : default_error);
}

}   // namespace

StreamPlayer::StreamPlayer(PlayedOutHook on_played_out) : output_(std::make_unique<Output>())
{
    // SDL would take SIGINT and SIGTERM for a quit event nobody reads: the process could not be stopped.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw AudioError::playback("NoDevice");
    output_->on_played_out = std::move(on_played_out);
    SDL_AudioSpec wanted{};
    wanted.freq = kRequestedRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = kRequestedChannels;
    wanted.samples = kBufferFrames;
    wanted.callback = &Output::callback;
    wanted.userdata = output_.get();
    try {
        output_->device = open_output(wanted, output_->spec);
    } catch (...) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw;
    }
    SDL_PauseAudioDevice(output_->device, 0);
}

StreamPlayer::~StreamPlayer()
{
    SDL_CloseAudioDevice(output_->device);
    output_->track.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void StreamPlayer::play(std::vector<std::uint8_t> song)
{
    if (auto const info = parse_mp3_info(song)) duration_secs_ = info->duration;
    auto next = std::make_unique<Track>(std::move(song), output_->spec);
    // the old song is released after the lock, away from the output's thread
    auto previous = output_->locked([&] {
        output_->played_out = false;
        output_->paused = false;
        return std::exchange(output_->track, std::move(next));
    });
}

void StreamPlayer::pause()
{
    output_->locked([&] { output_->paused = true; });
}

void StreamPlayer::resume()
{
    output_->locked([&] { output_->paused = false; });
}

void StreamPlayer::stop()
{
    auto previous = output_->locked([&] {
        output_->paused = true;
        output_->played_out = false;
        return std::move(output_->track);
    });
}

float StreamPlayer::duration() const
{
    return static_cast<float>(duration_secs_);
}

bool StreamPlayer::is_playing() const
{
    return output_->locked([&] { return !output_->paused; });
}

bool StreamPlayer::played_out() const
{
    return output_->locked([&] { return output_->played_out; });
}

std::unique_ptr<AudioPlayer> make_stream_player(PlayedOutHook on_played_out)
{
    return std::make_unique<StreamPlayer>(std::move(on_played_out));
}

}   // namespace sablo::audio
