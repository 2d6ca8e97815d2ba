/*
 * Turns the values kept by the audio thread into a playback snapshot, adding the length of the
 * current run to the playing time before it.
 */
#include "sablo/audio/audio_state.hpp"

#include <cmath>

namespace sablo::audio {

std::uint32_t elapsed_ms(Instant since, Instant now)
{
    if (now < since) return 0;
    auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

std::uint32_t saturating_u32(float value)
{
    // Negated so that NaN, for which each comparison is false, also gives 0.
    if (!(value > 0.0f)) return 0;
    // the largest float below 2^32 is 4294967040
    if (value > 4294967040.0f) return 4294967295u;
    return static_cast<std::uint32_t>(value);
}

PlaybackState AudioState::state() const
{
    PlaybackState snapshot;
    snapshot.is_playing = playback->is_playing.load();
    snapshot.is_loading = is_loading->load();
    auto const duration = playback->duration_ms.load();
    std::uint32_t position = playback->position_ms.load();
    if (snapshot.is_playing) {
        std::lock_guard hold(playback->started_mutex);
        // With position_ms at 5000 and a run begun 1200 ms ago, the sum is 6200, reported as 6.2
        // s.
        if (playback->started_at) position += elapsed_ms(*playback->started_at, playback->now());
    }
    snapshot.position = static_cast<float>(position) / 1000.0f;
    snapshot.duration = static_cast<float>(duration) / 1000.0f;
    return snapshot;
}

}   // namespace sablo::audio
