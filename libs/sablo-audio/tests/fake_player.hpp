#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sablo/audio/audio_error.hpp"
#include "sablo/audio/audio_player.hpp"

namespace sablo::test {

// A player that notes every call. A song's first byte picks what play does: 0 refuses it, else
// its duration comes from duration_for. played_out is set by the test.
class FakePlayer final : public audio::AudioPlayer {
public:
    void play(std::vector<std::uint8_t> song) override
    {
        note("play");
        if (song.empty() || song[0] == 0) throw audio::AudioError::decode("cannot sync to MPEG frame");
        duration_ = duration_for(song);
        ended = false;
    }
    void pause() override { note("pause"); }
    void resume() override { note("resume"); }
    void stop() override
    {
        note("stop");
        ended = false;
    }
    float duration() const override { return duration_; }
    bool is_playing() const override { return true; }
    bool played_out() const override { return ended; }

    std::string calls() const
    {
        std::lock_guard hold(mutex_);
        return calls_;
    }

    // The duration a song of the fake stands for: its bytes after the first, as the text of a float.
    static float duration_for(std::vector<std::uint8_t> const& song)
    {
        return std::stof(std::string(song.begin() + 1, song.end()));
    }
    static std::vector<std::uint8_t> song(std::string const& seconds)
    {
        std::vector<std::uint8_t> bytes{1};
        bytes.insert(bytes.end(), seconds.begin(), seconds.end());
        return bytes;
    }

    std::atomic<bool> ended{false};

private:
    void note(char const* call)
    {
        std::lock_guard hold(mutex_);
        if (!calls_.empty()) calls_ += ' ';
        calls_ += call;
    }

    mutable std::mutex mutex_;
    std::string calls_;
    float duration_ = 0;
};

}   // namespace sablo::test
