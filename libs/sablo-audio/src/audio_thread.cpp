/*
 * Runs the audio preview on its own detached thread. Starting it opens a channel, gives the
 * receiving end and the shared values to the thread, and returns a state that holds the sending
 * end. The thread makes the player, then passes messages one by one to the handler until the last
 * sender is gone.
 */
#include <pthread.h>

#include <system_error>

#include <SDL.h>

#include "sablo/audio/audio_error.hpp"
#include "sablo/audio/audio_thread.hpp"
#include "sablo/audio/playback_handler.hpp"
#include "sablo/audio/stream_player.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/thread_name.hpp"

namespace sablo::audio {
namespace {

constexpr std::size_t kStackSize = std::size_t{2} * 1024 * 1024;

struct ThreadStart {
    CommandReceiver receiver;
    std::shared_ptr<PlaybackValues> values;
    PlayerFactory make_player;
};

void* run_audio_thread(void* arg)
{
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    core::set_thread_name("sablo-audio");
    // The receiver and values move into the call, while make_player is only borrowed from start,
    // which lives until this function returns.
    audio_thread_main(std::move(start->receiver), std::move(start->values), start->make_player);
    // SDL keeps per-thread storage (its error text) for a thread it did not start until told.
    SDL_TLSCleanup();
    return nullptr;
}

}   // namespace

void audio_thread_main(CommandReceiver receiver, std::shared_ptr<PlaybackValues> values,
                       PlayerFactory const& make_player)
{
    std::unique_ptr<AudioPlayer> player;
    try {
        // The hook holds a poster, not a sender: a sender inside the player would keep the channel
        // open, and the loop below would never end.
        player = make_player([poster = receiver.poster()] { poster.post(PlayedOut{}); });
    } catch (AudioError const& e) {
        core::logger("sablo_audio::manager")->error("音频线程启动失败: {}", e.what());
        // Returning destroys the receiver, so later sends get their message back instead of
        // queuing it.
        return;
    }
    PlaybackHandler handler(*player, std::move(values));
    AudioCommand message;
    while (receiver.receive(message))
        handler.handle(std::move(message));
}

AudioState start_audio_thread()
{
    return start_audio_thread(make_stream_player, [] { return std::chrono::steady_clock::now(); });
}

AudioState start_audio_thread(PlayerFactory make_player, MonotonicClock clock)
{
    auto [sender, receiver] = Channel<AudioCommand>::open();
    AudioState state{std::move(sender), std::make_shared<PlaybackValues>(std::move(clock)),
                     std::make_shared<std::atomic<bool>>(false)};
    auto start = std::make_unique<ThreadStart>(
        ThreadStart{std::move(receiver), state.playback, std::move(make_player)});

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackSize);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int const rc = pthread_create(&thread, &attributes, run_audio_thread, start.get());
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error code rather than setting errno. start still owns the block
    // here, so the throw frees it.
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "spawn audio thread");
    static_cast<void>(start.release());   // run_audio_thread owns it now
    return state;
}

}   // namespace sablo::audio
