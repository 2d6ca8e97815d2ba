/*
 * Turns playback commands into messages for the audio side and answers its current state. Playing
 * first downloads the song from the player under the device lock and then sends its bytes, while
 * pause, resume and stop send a message alone. Each handler reaches the shared state through one
 * lookup that throws when it is absent.
 */
#include <charconv>

#include "commands/commands.hpp"
#include "sablo/commands/errors.hpp"
#include "sablo/core/api/download_file.hpp"
#include "sablo/core/protocol/requests.hpp"

namespace sablo::commands {
namespace {

// The shared state of the audio preview; the framework's argument error while the shell has not
// registered it.
audio::AudioState& audio_state(Context& ctx, Args const& args)
{
    if (!ctx.audio) throw state_not_managed(args.command(), "audioState");
    return *ctx.audio;
}

void send(audio::AudioState& state, audio::AudioCommand message)
{
    // A true result from the sender means the message was not taken, so the command fails instead
    // of answering null.
    if (state.command_sender.send(std::move(message))) throw audio_thread_closed();
}

// A single-precision value as the page reads it: its shortest decimal form, 0.1 and not
// 0.10000000149011612.
double shortest(float value)
{
    char text[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same float.
    // Parsing them as a double turns 0.1f into "0.1" and then 0.1.
    auto const written = std::to_chars(text, text + sizeof text, value);
    double widened = 0;
    std::from_chars(text, written.ptr, widened);
    return widened;
}

}   // namespace

asio::awaitable<ordered_json> play_song(Context& ctx, Args const& args)
{
    auto& audio = audio_state(ctx, args);
    auto const file_no = args.required<std::uint32_t>("fileNo");
    auto const mem_unit = args.required<core::MemUnit>("memUnit");
    auto const listed = args.optional<core::ListedSong>("listed");

    // Set before the wait for the device lock, so the flag covers that wait as well as the
    // transfer.
    audio.is_loading->store(true);
    std::vector<std::uint8_t> song;
    try {
        // The lock ends with the try block, so the device is free again before the song is sent.
        auto device = co_await ctx.state.device->lock();
        core::DownloadedFile downloaded;
        if (listed)
            downloaded = co_await core::download_listed_song(device.transport(), mem_unit, file_no, *listed);
        else
            downloaded = co_await core::download_file(device.transport(), mem_unit, file_no);
        song = std::move(downloaded.data);
    } catch (...) {
        // Without this a failed download would leave the flag set after the command has ended.
        audio.is_loading->store(false);
        throw;
    }
    audio.is_loading->store(false);
    send(audio, audio::Play{std::move(song)});
    co_return nullptr;
}

asio::awaitable<ordered_json> pause_audio(Context& ctx, Args const& args)
{
    send(audio_state(ctx, args), audio::Pause{});
    co_return nullptr;
}

asio::awaitable<ordered_json> resume_audio(Context& ctx, Args const& args)
{
    send(audio_state(ctx, args), audio::Resume{});
    co_return nullptr;
}

asio::awaitable<ordered_json> stop_audio(Context& ctx, Args const& args)
{
    send(audio_state(ctx, args), audio::Stop{});
    co_return nullptr;
}

asio::awaitable<ordered_json> get_playback_state(Context& ctx, Args const& args)
{
    // All four fields come from one call to state().
    auto const state = audio_state(ctx, args).state();
    ordered_json answer;
    answer["is_playing"] = state.is_playing;
    answer["position"] = shortest(state.position);
    answer["duration"] = shortest(state.duration);
    answer["is_loading"] = state.is_loading;
    co_return answer;
}

}   // namespace sablo::commands
