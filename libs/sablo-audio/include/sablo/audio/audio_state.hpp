#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "sablo/audio/channel.hpp"

namespace sablo::audio {

// The uptime clock; tests put their own in its place.
using Instant = std::chrono::steady_clock::time_point;
using MonotonicClock = std::function<Instant()>;

// The audio thread's messages. The song's bytes move with Play.
struct Play {
    std::vector<std::uint8_t> song;
};
struct Pause {};
struct Resume {};
struct Stop {};
// Posted by the player's output once a track has played out.
struct PlayedOut {};
using AudioCommand = std::variant<Play, Pause, Resume, Stop, PlayedOut>;

using CommandSender = Channel<AudioCommand>::Sender;
using CommandReceiver = Channel<AudioCommand>::Receiver;

// The snapshot that get_playback_state answers.
struct PlaybackState {
    float position = 0;   // seconds
    float duration = 0;   // seconds
    bool is_playing = false;
    bool is_loading = false;
};

// What the audio thread keeps up to date; it is their only writer.
struct PlaybackValues {
    explicit PlaybackValues(MonotonicClock clock) : now(std::move(clock)) {}

    std::atomic<bool> is_playing{false};
    std::atomic<std::uint32_t> duration_ms{0};
    // the start of the current run of playing; empty while paused, stopped or idle
    std::mutex started_mutex;
    std::optional<Instant> started_at;
    // playing time before the current run
    std::atomic<std::uint32_t> position_ms{0};
    MonotonicClock const now;
};

// The audio preview's shared state. Copies share the channel and the values; the commands send
// and never wait for the thread.
struct AudioState {
    CommandSender command_sender;
    std::shared_ptr<PlaybackValues> playback;
    // set by play_song while it downloads
    std::shared_ptr<std::atomic<bool>> is_loading;

    // Safe from any thread at any rate; values read one by one, not under one lock.
    PlaybackState state() const;
};

// Milliseconds from since to now, modulo 2^32; 0 when now is earlier.
std::uint32_t elapsed_ms(Instant since, Instant now);

// Truncates toward zero; NaN and negatives give 0, values past the range 4294967295.
std::uint32_t saturating_u32(float value);

}   // namespace sablo::audio
