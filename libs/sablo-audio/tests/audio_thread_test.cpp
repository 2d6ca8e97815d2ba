/*
 * Runs the real audio thread around a fake player and checks its start, its message handling and
 * its end. Commands go in through the sender, and their effect is seen by polling the shared
 * state, because they are handled on another thread. The player is made by a factory that runs on
 * that thread, so promises carry facts and hooks back to the test. The last test drives the
 * channel alone.
 */
#include <pthread.h>

#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "fake_player.hpp"
#include "sablo/audio/audio_thread.hpp"
#include "sablo/test/eventually.hpp"

namespace sablo::audio {
namespace {

using namespace std::chrono_literals;
using test::FakePlayer;

// Waits up to five seconds for done to hold.
using ::sablo::test::eventually;

struct ThreadFacts {
    std::string name;
    std::size_t stack = 0;
};

// What the thread looks like from inside, seen by the factory that runs on it.
ThreadFacts facts_of_this_thread()
{
    ThreadFacts facts;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    facts.name = name;
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &facts.stack);
    pthread_attr_destroy(&attributes);
    return facts;
}

TEST(AudioThread, ServesTheChannelOnItsOwnThreadUntilEverySenderIsGone)
{
    std::promise<ThreadFacts> facts;
    // Filled by the factory. It is dereferenced only after playing has been seen and before the
    // last sender goes, while the player exists.
    auto player = std::make_shared<FakePlayer*>(nullptr);
    std::promise<void> player_gone;
    // FakePlayer is final, so this wraps it and forwards every call; the destructor is what the
    // test is after, since it tells when the thread lets its player go.
    struct Owned final : AudioPlayer {
        FakePlayer inner;
        std::promise<void>* gone;
        ~Owned() override { gone->set_value(); }
        void play(std::vector<std::uint8_t> s) override { inner.play(std::move(s)); }
        void pause() override { inner.pause(); }
        void resume() override { inner.resume(); }
        void stop() override { inner.stop(); }
        float duration() const override { return inner.duration(); }
        bool is_playing() const override { return inner.is_playing(); }
        bool played_out() const override { return inner.played_out(); }
    };
    // Optional, so the test can destroy this state while a copy lives on.
    std::optional<AudioState> state = start_audio_thread(
        [&](PlayedOutHook const&) {
            facts.set_value(facts_of_this_thread());
            auto made = std::make_unique<Owned>();
            made->gone = &player_gone;
            *player = &made->inner;
            return made;
        },
        [] { return std::chrono::steady_clock::now(); });

    auto const seen = facts.get_future().get();
    EXPECT_EQ(seen.name, "sablo-audio");
    EXPECT_EQ(seen.stack, 2u * 1024 * 1024);

    // send hands back the message it could not deliver, so an empty result means it was accepted.
    EXPECT_FALSE(state->command_sender.send(Play{FakePlayer::song("12.25")}).has_value());
    ASSERT_TRUE(eventually([&] { return state->state().is_playing; }));
    EXPECT_EQ(state->state().duration, 12.25f);
    EXPECT_FALSE(state->command_sender.send(Pause{}).has_value());
    ASSERT_TRUE(eventually([&] { return !state->state().is_playing; }));
    // The handler stops before each play, hence the leading stop. It calls the player's pause
    // before clearing is_playing, so the list is complete here.
    EXPECT_EQ((*player)->calls(), "stop play pause");

    // a copy keeps the channel open; the last one gone ends the thread and its player
    auto copy = *state;
    state.reset();
    EXPECT_FALSE(copy.command_sender.closed());
    auto gone = player_gone.get_future();
    // Fifty milliseconds without the signal show that the copy alone keeps the thread alive.
    EXPECT_EQ(gone.wait_for(50ms), std::future_status::timeout);
    {
        // Moving into a local drops the last sender at the closing brace, not at the end of the
        // test.
        auto last = std::move(copy);
    }
    EXPECT_EQ(gone.wait_for(5s), std::future_status::ready);
}

TEST(AudioThread, EndsWhenThePlayerCannotBeMadeAndEverySendFailsAfter)
{
    auto state = start_audio_thread(
        [](PlayedOutHook const&) -> std::unique_ptr<AudioPlayer> { throw AudioError::playback("NoDevice"); },
        [] { return std::chrono::steady_clock::now(); });
    // The factory fails on the other thread, so the closing has to be awaited before a send can be
    // relied on to come back.
    ASSERT_TRUE(eventually([&] { return state.command_sender.closed(); }));
    auto const back = state.command_sender.send(Play{FakePlayer::song("1")});
    ASSERT_TRUE(back.has_value());
    // the message comes back whole
    EXPECT_EQ(std::get<Play>(*back).song, FakePlayer::song("1"));
    EXPECT_TRUE(state.command_sender.send(Stop{}).has_value());
    auto const snapshot = state.state();
    EXPECT_EQ(snapshot.position, 0.0f);
    EXPECT_EQ(snapshot.duration, 0.0f);
    EXPECT_FALSE(snapshot.is_playing);
}

TEST(AudioThread, ThePlayersNoticeOfAnEndReachesTheThread)
{
    std::promise<PlayedOutHook> hook;
    FakePlayer* player = nullptr;
    auto state = start_audio_thread(
        [&](PlayedOutHook h) {
            auto made = std::make_unique<FakePlayer>();
            // The pointer is stored before the promise is set, so it is visible once the test has
            // the hook.
            player = made.get();
            hook.set_value(std::move(h));
            return made;
        },
        [] { return std::chrono::steady_clock::now(); });
    auto notify = hook.get_future().get();
    EXPECT_FALSE(state.command_sender.send(Play{FakePlayer::song("4")}).has_value());
    // This wait matters: stop and play both reset ended, so setting it before the Play was handled
    // could be undone.
    ASSERT_TRUE(eventually([&] { return state.state().is_playing; }));
    // Must come before the notice, because the handler asks the player whether it has played out
    // and ignores the notice if not.
    player->ended = true;
    notify();
    ASSERT_TRUE(eventually([&] { return !state.state().is_playing; }));
    // The position jumps to the full duration although hardly any real time has passed.
    EXPECT_EQ(state.state().position, 4.0f);
}

TEST(Channel, KeepsSendOrderAndClosesOnceEverySenderIsGone)
{
    auto [sender, receiver] = Channel<int>::open();
    auto second = sender;
    EXPECT_FALSE(sender.send(1).has_value());
    EXPECT_FALSE(second.send(2).has_value());
    // A posted message joins the same queue behind those already sent.
    receiver.poster().post(3);
    {
        auto gone = std::move(sender);
    }
    int got = 0;
    for (int expected : {1, 2, 3}) {
        EXPECT_TRUE(receiver.receive(got));
        EXPECT_EQ(got, expected);
    }
    // The lambda owns the last sender and is destroyed with its thread, so after join the queue is
    // empty with no sender left and receive returns false.
    std::thread late([s = std::move(second)]() mutable {
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(s.send(4).has_value());
    });
    EXPECT_TRUE(receiver.receive(got));   // blocks until it arrives
    EXPECT_EQ(got, 4);
    late.join();
    EXPECT_FALSE(receiver.receive(got));
}

}   // namespace
}   // namespace sablo::audio
