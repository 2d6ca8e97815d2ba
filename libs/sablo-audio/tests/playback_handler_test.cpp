/*
 * Checks the handler without a thread, a channel or real time: scripts of steps are fed straight
 * to it, with a clock the test moves by hand and a player that notes its calls. After each script
 * the shared values, the snapshot built from them and the player's calls must all match. Further
 * tests cover the snapshot's loading flag and moving position, and the two conversions to 32-bit
 * milliseconds at their limits.
 */
#include "sablo/audio/playback_handler.hpp"

#include <gmock/gmock.h>

#include <sstream>

#include "fake_player.hpp"

namespace sablo::audio {
namespace {

using namespace std::chrono_literals;
using test::FakePlayer;

// A script of steps, one word each with an optional argument:
//   play S      Play of a song of S seconds ("nan", "-3", "5e6" …); "play bad" is refused
//   pause, resume, stop
//   wait MS     the clock moves on; "back MS" moves it back
//   end         the track plays out and the output's notice arrives
//   notice      the notice arrives while the current track has not played out
struct Case {
    char const* name;
    char const* script;
    std::uint32_t position_ms;
    std::uint32_t duration_ms;
    bool is_playing;
    // The calls the player must have seen, in order and separated by spaces; a message the handler
    // ignores leaves no word here.
    char const* calls;
};

// In the wrap-around case, 4294967000 ms are banked by the pause and 1000 more run after the
// resume: 4294968000 less 2^32 leaves 704. The 4294967.040 case relies on float rounding: the
// product with 1000 lands on 4294967040, the last float below 2^32. A refused play keeps the
// earlier duration, which is why those rows still expect 200000.
Case const kCases[] = {
    {"nothing played", "", 0, 0, false, ""},
    {"playing", "play 200 wait 1500", 1500, 200000, true, "stop play"},
    {"paused", "play 200 wait 2500 pause wait 1000", 2500, 200000, false, "stop play pause"},
    {"second pause changes nothing", "play 200 wait 2500 pause wait 100 pause wait 1000", 2500, 200000, false,
     "stop play pause pause"},
    {"resume continues", "play 200 wait 1000 pause wait 5000 resume wait 500", 1500, 200000, true,
     "stop play pause resume"},
    {"stop", "play 200 wait 1000 stop wait 1000", 0, 200000, false, "stop play stop"},
    {"play replaces", "play 200 wait 3000 play 100 wait 500", 500, 100000, true, "stop play stop play"},
    {"refused play", "play 200 wait 1000 play bad wait 1000", 0, 200000, false, "stop play stop play"},
    {"refused first play", "play bad wait 1000", 0, 0, false, "stop play"},
    // mends: resume while playing keeps the running time
    {"resume while playing", "play 200 wait 1000 resume wait 500", 1500, 200000, true, "stop play"},
    // resume with nothing loaded stays idle
    {"resume before play", "resume wait 1000", 0, 0, false, ""},
    {"resume after stop", "play 200 wait 1000 stop resume wait 1000", 0, 200000, false, "stop play stop"},
    // a track that plays out stops at its duration
    {"played out", "play 200 wait 200000 end wait 30000", 200000, 200000, false, "stop play"},
    {"resume after played out", "play 200 wait 200000 end resume wait 1000", 200000, 200000, false,
     "stop play"},
    {"paused at the end", "play 200 wait 200100 pause end wait 1000", 200000, 200000, false,
     "stop play pause"},
    {"stale notice", "play 200 wait 1000 notice wait 1000", 2000, 200000, true, "stop play"},
    {"notice after stop", "play 200 wait 1000 stop notice", 0, 200000, false, "stop play stop"},
    {"play after played out", "play 200 wait 200000 end play 3 wait 1000", 1000, 3000, true,
     "stop play stop play"},
    // conversions saturate
    {"duration past the range", "play 5e6", 0, 4294967295u, true, "stop play"},
    {"largest duration below 2^32", "play 4294967.040", 0, 4294967040u, true, "stop play"},
    {"duration not a number", "play nan", 0, 0, true, "stop play"},
    {"negative duration", "play -3", 0, 0, true, "stop play"},
    // the clock
    {"clock before start", "play 200 back 10", 0, 200000, true, "stop play"},
    {"clock before start of a resumed run", "play 200 wait 700 pause back 300 resume back 50", 700, 200000,
     true, "stop play pause resume"},
    {"wrap-around", "play 5e6 wait 4294967000 pause resume wait 1000", 704, 4294967295u, true,
     "stop play pause resume"},
};

TEST(PlaybackHandler, FollowsEachMessageSequence)
{
    for (auto const& c : kCases) {
        SCOPED_TRACE(c.name);
        Instant now{std::chrono::hours(100)};
        // The clock captures now by reference, so moving now is all it takes for time to pass in
        // the handler and in the snapshot.
        auto values = std::make_shared<PlaybackValues>([&now] { return now; });
        // Used only for its snapshot; the commands bypass its sender and go to the handler
        // directly.
        AudioState state{Channel<AudioCommand>::open().first, values,
                         std::make_shared<std::atomic<bool>>(false)};
        FakePlayer player;
        PlaybackHandler handler(player, values);

        std::istringstream script(c.script);
        std::string word;
        while (script >> word) {
            std::string argument;
            // Only these words take an argument; reading one after any other would swallow the
            // next step.
            if (word == "play" || word == "wait" || word == "back") script >> argument;
            if (word == "play")
                handler.handle(
                    Play{argument == "bad" ? std::vector<std::uint8_t>{0} : FakePlayer::song(argument)});
            else if (word == "pause")
                handler.handle(Pause{});
            else if (word == "resume")
                handler.handle(Resume{});
            else if (word == "stop")
                handler.handle(Stop{});
            else if (word == "wait")
                now += std::chrono::milliseconds(std::stoull(argument));
            else if (word == "back")
                now -= std::chrono::milliseconds(std::stoull(argument));
            else if (word == "end" || word == "notice") {
                // Set before the notice is handled, because the handler believes the player and
                // not the notice. The word notice sets it to false, so the track must go on
                // undisturbed.
                player.ended = word == "end";
                handler.handle(PlayedOut{});
            } else
                FAIL() << "unknown step " << word;
        }

        auto const snapshot = state.state();
        // Both sides divide the same whole milliseconds as floats, so exact comparison holds.
        EXPECT_EQ(snapshot.position, static_cast<float>(c.position_ms) / 1000.0f);
        EXPECT_EQ(snapshot.duration, static_cast<float>(c.duration_ms) / 1000.0f);
        EXPECT_EQ(snapshot.is_playing, c.is_playing);
        EXPECT_FALSE(snapshot.is_loading);
        EXPECT_EQ(values->duration_ms.load(), c.duration_ms);
        EXPECT_EQ(player.calls(), c.calls);
    }
}

TEST(PlaybackHandler, SnapshotShowsLoadingAndTheRunningClock)
{
    Instant now{std::chrono::hours(1)};
    auto values = std::make_shared<PlaybackValues>([&now] { return now; });
    AudioState state{Channel<AudioCommand>::open().first, values, std::make_shared<std::atomic<bool>>(false)};
    FakePlayer player;
    PlaybackHandler handler(player, values);

    // The handler never touches this flag; the test sets it through the pointer it shares with the
    // state.
    state.is_loading->store(true);
    EXPECT_TRUE(state.state().is_loading);
    handler.handle(Play{FakePlayer::song("3.5")});
    // the snapshot reads the clock itself: no message is needed for the position to move
    for (int step = 1; step <= 3; ++step) {
        now += 1500ms;
        // The steps give 1.5, 3.0 and 4.5 seconds. The last is beyond the 3.5 second duration: a
        // running position is not capped until the played-out notice is handled.
        EXPECT_EQ(state.state().position, static_cast<float>(1500 * step) / 1000.0f);
    }
    EXPECT_EQ(state.state().duration, 3.5f);
}

TEST(SaturatingU32, ClampsEveryFloat)
{
    struct FloatCase {
        float value;
        std::uint32_t expected;
    };
    // Fractions are cut, not rounded, so 1.99 gives 1. Converting NaN or an out-of-range float
    // straight to an integer is undefined in C++, so those values need an answer of their own: NaN
    // and negatives give 0, and 2^32 or more gives the maximum.
    FloatCase const cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {0.9f, 0},
        {1.99f, 1},
        {-1.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::infinity(), 4294967295u},
        {4294967040.0f, 4294967040u},
        {4294967296.0f, 4294967295u},
        {1e20f, 4294967295u},
        {123456.7f, 123456},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(saturating_u32(c.value), c.expected);
    }
}

TEST(ElapsedMs, CountsWholeMillisecondsModulo2To32)
{
    Instant const start{std::chrono::hours(10)};
    EXPECT_EQ(elapsed_ms(start, start), 0u);
    // A clock reading before the start counts as 0 instead of wrapping to a huge value.
    EXPECT_EQ(elapsed_ms(start, start - 1ns), 0u);
    EXPECT_EQ(elapsed_ms(start, start + 999999ns), 0u);
    // 2345.678912 ms lose their fraction.
    EXPECT_EQ(elapsed_ms(start, start + 2s + 345678912ns), 2345u);
    // A span of 2^32 + 5 ms wraps to 5; unlike durations, elapsed time does not saturate.
    EXPECT_EQ(elapsed_ms(start, start + std::chrono::milliseconds(4294967296ull + 5)), 5u);
}

}   // namespace
}   // namespace sablo::audio
