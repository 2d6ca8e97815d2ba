/*
 * Applies one command at a time to the player and mirrors the result into the shared values. While
 * a track runs, position_ms holds only the time of earlier runs and started_at marks where the
 * current run began; pausing folds that run into position_ms. loaded_ decides whether a resume or
 * a played-out notice still has a track to act on.
 */
#include "sablo/audio/playback_handler.hpp"

#include "sablo/audio/audio_error.hpp"
#include "sablo/core/log.hpp"

namespace sablo::audio {

PlaybackHandler::PlaybackHandler(AudioPlayer& player, std::shared_ptr<PlaybackValues> values)
    : player_(player), values_(std::move(values))
{}

void PlaybackHandler::handle(AudioCommand message)
{
    std::visit(
        [this](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Play>)
                play(std::move(m.song));
            else if constexpr (std::is_same_v<M, Pause>)
                pause();
            else if constexpr (std::is_same_v<M, Resume>)
                resume();
            else if constexpr (std::is_same_v<M, Stop>)
                stop();
            else
                played_out();
        },
        message);
}

void PlaybackHandler::set_started(std::optional<Instant> instant)
{
    std::lock_guard hold(values_->started_mutex);
    values_->started_at = instant;
}

void PlaybackHandler::play(std::vector<std::uint8_t> song)
{
    // Stopping first means a refused song leaves position 0 and nothing playing, while duration_ms
    // keeps the previous track's value.
    stop();
    try {
        player_.play(std::move(song));
    } catch (AudioError const& e) {
        core::logger("sablo_audio::manager")->error("播放失败: {}", e.what());
        return;
    }
    values_->is_playing = true;
    values_->duration_ms = saturating_u32(player_.duration() * 1000.0f);
    values_->position_ms = 0;
    set_started(values_->now());
    loaded_ = true;
}

void PlaybackHandler::pause()
{
    player_.pause();
    {
        std::lock_guard hold(values_->started_mutex);
        // Emptying started_at as it is read makes a second pause add nothing. The sum wraps at
        // 2^32 ms.
        if (auto const started = std::exchange(values_->started_at, std::nullopt))
            values_->position_ms += elapsed_ms(*started, values_->now());
    }
    values_->is_playing = false;
}

void PlaybackHandler::resume()
{
    // nothing to resume, or nothing paused: the run already counting must not restart
    if (!loaded_ || values_->is_playing) return;
    player_.resume();
    set_started(values_->now());
    values_->is_playing = true;
}

void PlaybackHandler::stop()
{
    player_.stop();
    set_started(std::nullopt);
    values_->position_ms = 0;
    values_->is_playing = false;
    loaded_ = false;
}

void PlaybackHandler::played_out()
{
    // a notice from a track that has since been replaced or stopped finds nothing played out
    if (!loaded_ || !player_.played_out()) return;
    set_started(std::nullopt);
    // Overrides any time counted past the end: a 200000 ms track paused at 200100 finishes at
    // 200000.
    values_->position_ms = values_->duration_ms.load();
    values_->is_playing = false;
    loaded_ = false;
}

}   // namespace sablo::audio
