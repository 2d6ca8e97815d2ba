#pragma once
#include <memory>

#include "sablo/audio/audio_player.hpp"
#include "sablo/audio/audio_state.hpp"

namespace sablo::audio {

// The audio thread's handling of each message: drives the player and keeps the shared values.
class PlaybackHandler {
public:
    PlaybackHandler(AudioPlayer& player, std::shared_ptr<PlaybackValues> values);

    void handle(AudioCommand message);

private:
    void play(std::vector<std::uint8_t> song);
    void pause();
    void resume();
    void stop();
    void played_out();
    void set_started(std::optional<Instant> instant);

    AudioPlayer& player_;
    std::shared_ptr<PlaybackValues> values_;
    // a track was started and has neither been stopped nor played out
    bool loaded_ = false;
};

}   // namespace sablo::audio
