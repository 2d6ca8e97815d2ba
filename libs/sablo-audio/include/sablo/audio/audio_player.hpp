#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sablo::audio {

// The one object that makes sound. Every operation is called from the audio thread only.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;

    // Takes the whole song file and plays it from its beginning in place of whatever was loaded.
    // Throws a Decode AudioError when the bytes do not decode; what played before plays on.
    virtual void play(std::vector<std::uint8_t> song) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Also drops the track.
    virtual void stop() = 0;
    // Seconds of the track most recently given to play.
    virtual float duration() const = 0;
    // The pause flag is clear; true also when nothing is loaded.
    virtual bool is_playing() const = 0;
    // The track ran to its end by itself and the output has played its last sample; cleared by
    // play and stop.
    virtual bool played_out() const = 0;
};

// Called on the output's own thread once a track has played out; must not block.
using PlayedOutHook = std::function<void()>;

// Makes the player on the audio thread; throws a Playback AudioError when no output opens.
using PlayerFactory = std::function<std::unique_ptr<AudioPlayer>(PlayedOutHook)>;

}   // namespace sablo::audio
