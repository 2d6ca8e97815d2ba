#pragma once
#include <memory>

#include "sablo/audio/audio_player.hpp"
#include "sablo/audio/audio_state.hpp"

namespace sablo::audio {

// Starts the detached thread "sablo-audio" (2 MiB stack) with the real player on the uptime clock
// and returns at once. Throws std::system_error, its text beginning "spawn audio thread", when
// the thread cannot be created.
AudioState start_audio_thread();
AudioState start_audio_thread(PlayerFactory make_player, MonotonicClock clock);

// The thread's body: makes the player, then serves the channel until it closes. Ends at once,
// with a log line, when the player cannot be made.
void audio_thread_main(CommandReceiver receiver, std::shared_ptr<PlaybackValues> values,
                       PlayerFactory const& make_player);

}   // namespace sablo::audio
