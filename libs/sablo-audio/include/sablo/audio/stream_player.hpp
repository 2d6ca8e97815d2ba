#pragma once
#include <memory>

#include "sablo/audio/audio_player.hpp"

namespace sablo::audio {

// Plays a song held in memory through SDL's default output (else the first output that opens),
// decoding it with libmpg123 as the output pulls samples. SDL converts every song's rate and
// channel count to the output's.
class StreamPlayer final : public AudioPlayer {
public:
    // Throws a Playback AudioError: "NoDevice" when there is no output at all, else SDL's text for
    // the default output.
    explicit StreamPlayer(PlayedOutHook on_played_out = {});
    ~StreamPlayer() override;
    StreamPlayer(StreamPlayer const&) = delete;
    StreamPlayer& operator=(StreamPlayer const&) = delete;

    void play(std::vector<std::uint8_t> song) override;
    void pause() override;
    void resume() override;
    void stop() override;
    float duration() const override;
    bool is_playing() const override;
    bool played_out() const override;

private:
    struct Output;
    std::unique_ptr<Output> output_;
    // whole seconds, from the frame scan of the last song in which it found frames
    std::uint32_t duration_secs_ = 0;
};

// The audio thread's factory for the real player.
std::unique_ptr<AudioPlayer> make_stream_player(PlayedOutHook on_played_out);

}   // namespace sablo::audio
