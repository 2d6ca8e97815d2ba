/*
 * Runs the audio commands against a simulated music player and a real audio thread whose sound
 * output is replaced by a recorder. A song is downloaded from the simulated player, handed to the
 * thread and passed to the recorder, which logs into a `Heard` shared with the test. The thread
 * works in its own time, so the tests poll with `eventually` for a state before they check what
 * follows from it. Playback positions come from a clock the fixture sets by hand, which makes them
 * exact.
 */
#include <chrono>
#include <future>
#include <thread>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/audio/audio_error.hpp"
#include "sablo/audio/audio_thread.hpp"
#include "sablo/test/eventually.hpp"

namespace sablo::commands {
namespace {

using namespace std::chrono_literals;

// The songs the audio thread was given, and the calls it made; every song lasts 3.5 seconds.
struct Heard {
    // Guards both vectors: the audio thread appends while the test thread reads.
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> songs;
    std::vector<std::string> calls;

    void note(std::string call)
    {
        std::lock_guard hold(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> all_calls()
    {
        // Returns a copy, so a matcher can walk it after the lock is gone while the thread goes on
        // appending.
        std::lock_guard hold(mutex);
        return calls;
    }
};

class RecordingPlayer final : public audio::AudioPlayer {
public:
    explicit RecordingPlayer(std::shared_ptr<Heard> heard) : heard_(std::move(heard)) {}
    void play(std::vector<std::uint8_t> song) override
    {
        // Takes the lock itself instead of calling `note`, so the call and its song appear
        // together; `std::mutex` is not recursive, so `note` must not be called while it is held.
        std::lock_guard hold(heard_->mutex);
        heard_->calls.push_back("play");
        heard_->songs.push_back(std::move(song));
    }
    void pause() override { heard_->note("pause"); }
    void resume() override { heard_->note("resume"); }
    void stop() override { heard_->note("stop"); }
    float duration() const override { return 3.5f; }
    // Stays true even after a pause or stop, so the `is_playing` false the tests wait for cannot
    // be just this answer passed on.
    bool is_playing() const override { return true; }
    bool played_out() const override { return false; }

private:
    std::shared_ptr<Heard> heard_;
};

using ::sablo::test::eventually;

class AudioCommands : public ::testing::Test {
protected:
    AudioCommands()
    {
        c.player->seed(0, test::song(1, 1, "A", 40000));
        // The members' initialisers have run by now, so `heard` and `now` are ready for the
        // lambdas. The factory keeps its own share of `heard`; the clock reads `now` through
        // `this`.
        c.context.audio = audio::start_audio_thread(
            [heard = heard](audio::PlayedOutHook const&) { return std::make_unique<RecordingPlayer>(heard); },
            [this] { return now.load(); });
    }

    std::string playback() { return c.ok_text("get_playback_state"); }
    bool loading() { return c.context.audio->state().is_loading; }

    test::PlayerCommands c;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    // Time stands still until a test stores a new value. Atomic, so the clock can be read from
    // another thread during a store.
    std::atomic<audio::Instant> now{audio::Instant{std::chrono::hours(5)}};
};

TEST_F(AudioCommands, PlaySongDownloadsTheSongAndTheThreadPlaysIt)
{
    EXPECT_EQ(playback(), R"({"is_playing":false,"position":0.0,"duration":0.0,"is_loading":false})");
    c.open();
    EXPECT_EQ(c.ok_text("play_song", R"({"fileNo": 1, "memUnit": 0})"), "null");
    ASSERT_TRUE(eventually([&] { return c.context.audio->state().is_playing; }));
    {
        // `songs` is read directly here, so the lock is taken by hand, in a block that ends before
        // `all_calls` needs it.
        std::lock_guard hold(heard->mutex);
        ASSERT_EQ(heard->songs.size(), 1u);
        EXPECT_EQ(heard->songs[0], test::song(1, 1, "A", 40000).content);
    }
    EXPECT_EQ(playback(), R"({"is_playing":true,"position":0.0,"duration":3.5,"is_loading":false})");
    now = now.load() + 100ms;
    EXPECT_EQ(playback(), R"({"is_playing":true,"position":0.1,"duration":3.5,"is_loading":false})");
    // 100 ms + 2233 ms = 2333 ms played, the 2.333 expected after the pause.
    now = now.load() + 2233ms;

    EXPECT_EQ(c.ok_text("pause_audio"), "null");
    ASSERT_TRUE(eventually([&] { return !c.context.audio->state().is_playing; }));
    // Longer than the whole song, yet paused time must not move the position.
    now = now.load() + 5s;
    EXPECT_EQ(playback(), R"({"is_playing":false,"position":2.333,"duration":3.5,"is_loading":false})");
    EXPECT_EQ(c.ok_text("resume_audio"), "null");
    ASSERT_TRUE(eventually([&] { return c.context.audio->state().is_playing; }));
    EXPECT_EQ(c.ok_text("stop_audio"), "null");
    ASSERT_TRUE(eventually([&] { return !c.context.audio->state().is_playing; }));
    // A stop resets the position to 0 but keeps the duration of the last song.
    EXPECT_EQ(playback(), R"({"is_playing":false,"position":0.0,"duration":3.5,"is_loading":false})");
    // The first "stop" belongs to `play_song`: the player is stopped before a new song starts.
    EXPECT_THAT(heard->all_calls(), ::testing::ElementsAre("stop", "play", "pause", "resume", "stop"));
}

TEST_F(AudioCommands, PlaySongFailuresClearLoadingAndSendNothing)
{
    EXPECT_EQ(c.err("play_song", R"({"fileNo": 1, "memUnit": 0})"), "设备未连接");
    EXPECT_FALSE(loading());
    c.open();
    EXPECT_EQ(c.err("play_song", R"({"fileNo": 9, "memUnit": 0})"),
              "device error: download_file: file 9 not found on memUnit 0 (slot iteration hit empty slot)");
    EXPECT_FALSE(loading());
    // the argument errors come before the body: loading is never set
    EXPECT_EQ(c.err("play_song", R"({"memUnit": 0})"), "command play_song missing required key fileNo");
    EXPECT_EQ(c.err("play_song", R"({"fileNo": 1, "memUnit": 256})"),
              "invalid args `memUnit` for command `play_song`: invalid value: integer `256`, expected u8");
    EXPECT_FALSE(loading());
    // nothing reached the thread: a stop behind the failures is the first call it sees
    EXPECT_EQ(c.ok_text("stop_audio"), "null");
    ASSERT_TRUE(eventually([&] { return !heard->all_calls().empty(); }));
    EXPECT_THAT(heard->all_calls(), ::testing::ElementsAre("stop"));
}

TEST_F(AudioCommands, LoadingShowsWhileThePlayerIsBusyAndStopDoesNotWait)
{
    c.open();
    // Holding the device lock keeps the download from starting, which freezes the command in its
    // loading state.
    auto held = c.context.state.device->try_lock();
    ASSERT_TRUE(held.has_value());
    std::promise<Reply> answer;
    // Dispatched with a callback, since waiting here for the answer would block: it cannot come
    // before `held` is released.
    c.dispatcher.dispatch("play_song", R"({"fileNo": 1, "memUnit": 0})",
                          [&answer](Reply r) { answer.set_value(std::move(r)); });
    ASSERT_TRUE(eventually([&] { return loading(); }));
    EXPECT_EQ(playback(), R"({"is_playing":false,"position":0.0,"duration":0.0,"is_loading":true})");
    EXPECT_EQ(c.ok_text("stop_audio"), "null");
    held->release();
    auto reply = answer.get_future();
    ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reply.get().value, "null");
    EXPECT_FALSE(loading());
    // The stop sent during loading does not cancel the song, which still plays once downloaded.
    ASSERT_TRUE(eventually([&] { return c.context.audio->state().is_playing; }));
}

TEST(AudioCommandsWithoutThread, AnswerThatTheThreadIsClosed)
{
    test::PlayerCommands c;
    c.player->seed(0, test::song(1, 1, "A"));
    c.context.audio = audio::start_audio_thread(
        [](audio::PlayedOutHook const&) -> std::unique_ptr<audio::AudioPlayer> {
            throw audio::AudioError::playback("NoDevice");
        },
        [] { return std::chrono::steady_clock::now(); });
    // Without this wait the commands could be sent before the failed factory has closed the
    // channel.
    ASSERT_TRUE(eventually([&] { return c.context.audio->command_sender.closed(); }));
    c.open();
    EXPECT_EQ(c.err("play_song", R"({"fileNo": 1, "memUnit": 0})"), "音频线程已关闭");
    EXPECT_TRUE(c.touched_player());   // the song was still downloaded
    EXPECT_FALSE(c.context.audio->state().is_loading);
    for (auto const* name : {"pause_audio", "resume_audio", "stop_audio"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(c.err(name), "音频线程已关闭");
    }
    EXPECT_EQ(c.ok_text("get_playback_state"),
              R"({"is_playing":false,"position":0.0,"duration":0.0,"is_loading":false})");
}

TEST(AudioCommandsWithoutThread, AnUnregisteredStateIsAnArgumentError)
{
    test::Commands c;
    for (auto const* name :
         {"play_song", "pause_audio", "resume_audio", "stop_audio", "get_playback_state"}) {
        SCOPED_TRACE(name);
        // The arguments are valid for `play_song`, so the failure comes from the state and not
        // from a missing key.
        EXPECT_EQ(c.err(name, R"({"fileNo": 1, "memUnit": 0})"),
                  fmt::format("state not managed for field `audioState` on command `{}`", name));
    }
}

}   // namespace
}   // namespace sablo::commands
