#include "sablo/audio/stream_player.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <thread>

#include "made_mp3.hpp"
#include "sablo/audio/audio_error.hpp"

namespace sablo::audio {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;
using Samples = std::vector<std::int16_t>;

// SDL's output for the test: "disk" writes every buffer it plays to a file in real time,
// "dummy" plays to nowhere at the same pace.
class Driver {
public:
    Driver(char const* name, std::filesystem::path const& file = {})
    {
        ::setenv("SDL_AUDIODRIVER", name, 1);
        if (!file.empty()) ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }
    ~Driver()
    {
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
    }
};

// The player's played-out notices, counted.
class Notices {
public:
    PlayedOutHook hook()
    {
        return [this] {
            std::lock_guard hold(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    bool wait_for(int count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock hold(mutex_);
        return changed_.wait_for(hold, limit, [&] { return count_ >= count; });
    }
    int count()
    {
        std::lock_guard hold(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

std::size_t first_sound(Samples const& s, std::size_t from = 0)
{
    auto const it =
        std::find_if(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), [](auto v) { return v != 0; });
    return static_cast<std::size_t>(it - s.begin());
}

bool silent(Samples const& s, std::size_t from, std::size_t to)
{
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from),
                       s.begin() + static_cast<std::ptrdiff_t>(to), [](auto v) { return v == 0; });
}

// Where needle starts in the output at or after from, on a whole stereo frame; npos when absent.
std::size_t locate(Samples const& out, Samples const& needle, std::size_t from)
{
    auto const lead = first_sound(needle);
    if (lead == needle.size()) return std::string::npos;
    for (auto q = from + lead; q + needle.size() - lead <= out.size(); ++q) {
        if (out[q] != needle[lead]) continue;
        auto const at = q - lead;
        if (at % 2 == 0 &&
            std::equal(needle.begin(), needle.end(), out.begin() + static_cast<std::ptrdiff_t>(at)))
            return at;
    }
    return std::string::npos;
}

class StreamPlayerOnDisk : public ::testing::Test {
protected:
    test::ScratchDir dir;
    std::filesystem::path const output = dir.path / "output.raw";
    Driver driver{"disk", output};
    Notices notices;

    std::vector<std::uint8_t> song(std::string const& name, std::string const& tones, double seconds = 1.0)
    {
        return test::make_mp3(dir.path, name, seconds, tones);
    }
    Samples decoded(std::string const& name) { return test::decode_file(dir.path / name); }
    Samples written() { return test::as_samples(test::read_bytes(output)); }

    std::uintmax_t output_size() const
    {
        std::error_code error;
        auto const size = std::filesystem::file_size(output, error);
        return error ? 0 : size;
    }
    // Waits until the output has written `bytes` in all; false if it stalls that long.
    bool output_holds(std::uintmax_t bytes, std::chrono::milliseconds limit = 30s) const
    {
        auto const deadline = std::chrono::steady_clock::now() + limit;
        while (output_size() < bytes) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
};

TEST_F(StreamPlayerOnDisk, WritesExactlyTheDecodedSamplesThenSilence)
{
    auto const bytes = song("a.mp3", "sine 440 sine 660");
    auto const expected = decoded("a.mp3");
    ASSERT_GT(expected.size(), 80000u);
    {
        StreamPlayer player(notices.hook());
        EXPECT_EQ(player.duration(), 0.0f);
        player.play(bytes);
        EXPECT_EQ(player.duration(), 1.0f);
        ASSERT_TRUE(notices.wait_for(1));
        EXPECT_TRUE(player.played_out());
        // the flag, not the queue: a song that ran out leaves the player unpaused
        EXPECT_TRUE(player.is_playing());
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(notices.count(), 1);
    }
    auto const out = written();
    auto const at = locate(out, expected, 0);
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(silent(out, 0, at));
    EXPECT_TRUE(silent(out, at + expected.size(), out.size()));
}

TEST_F(StreamPlayerOnDisk, ASecondPlayReplacesTheFirstFromItsBeginning)
{
    auto const first = song("first.mp3", "sine 440", 2.0);
    auto const second = song("second.mp3", "square 300");
    auto const a = decoded("first.mp3");
    auto const b = decoded("second.mp3");
    {
        StreamPlayer player(notices.hook());
        player.play(first);
        EXPECT_EQ(player.duration(), 2.0f);
        std::this_thread::sleep_for(400ms);
        player.play(second);
        EXPECT_EQ(player.duration(), 1.0f);
        ASSERT_TRUE(notices.wait_for(1));
    }
    auto const out = written();
    auto const start = locate(out, Samples(a.begin(), a.begin() + 4096), 0);
    ASSERT_NE(start, std::string::npos);
    // the first song up to the switch, then all of the second, then nothing
    auto cut = start;
    while (cut < out.size() && cut - start < a.size() && out[cut] == a[cut - start])
        ++cut;
    EXPECT_LT(cut - start, a.size() / 2);
    auto const switched = locate(out, b, cut - cut % 2);
    ASSERT_NE(switched, std::string::npos);
    EXPECT_TRUE(silent(out, cut, switched));
    EXPECT_TRUE(silent(out, switched + b.size(), out.size()));
}

// The pause is timed by what the output has written, not by the clock: a loaded machine that
// starves the test's thread still finds the song under way, as three seconds of it are left then
// and the output writes no faster than it plays.
TEST_F(StreamPlayerOnDisk, PauseShowsAsSilenceAndResumeGoesOnWhereItStopped)
{
    auto const bytes = song("a.mp3", "sine 440 sine 660", 3.0);
    auto const a = decoded("a.mp3");
    constexpr std::uintmax_t kBuffer = sizeof(std::int16_t) * 2 * 1024;   // the output's, in bytes
    {
        StreamPlayer player(notices.hook());
        player.play(bytes);
        ASSERT_TRUE(output_holds(8 * kBuffer));
        player.pause();
        EXPECT_FALSE(player.is_playing());
        ASSERT_TRUE(output_holds(output_size() + 4 * kBuffer));
        player.resume();
        ASSERT_TRUE(notices.wait_for(1));
    }
    auto const out = written();
    auto const start = locate(out, Samples(a.begin(), a.begin() + 4096), 0);
    ASSERT_NE(start, std::string::npos);
    auto paused_at = start;
    while (paused_at < out.size() && paused_at - start < a.size() && out[paused_at] == a[paused_at - start])
        ++paused_at;
    auto const played = paused_at - start;
    ASSERT_GT(played, 0u);
    ASSERT_LT(played, a.size());
    Samples const rest(a.begin() + static_cast<std::ptrdiff_t>(played), a.end());
    auto const resumed = locate(out, rest, paused_at);
    ASSERT_NE(resumed, std::string::npos);
    EXPECT_TRUE(silent(out, paused_at, resumed));
    // the output moves in buffers of 1024 stereo frames: at least three went by paused
    EXPECT_GE(resumed - paused_at, 3u * 2 * 1024);
    EXPECT_TRUE(silent(out, resumed + rest.size(), out.size()));
}

TEST_F(StreamPlayerOnDisk, UndecodableBytesFailAtOnceAndTheSongPlaysOn)
{
    auto const bytes = song("a.mp3", "sine 440 sine 660");
    auto const a = decoded("a.mp3");
    {
        StreamPlayer player(notices.hook());
        player.play(bytes);
        std::this_thread::sleep_for(200ms);
        try {
            player.play(std::vector<std::uint8_t>(1000, 0));
            ADD_FAILURE() << "zero bytes were accepted";
        } catch (AudioError const& e) {
            EXPECT_EQ(e.kind(), AudioErrorKind::Decode);
            EXPECT_THAT(e.what(), StartsWith("decode error: "));
        }
        EXPECT_EQ(player.duration(), 1.0f);
        ASSERT_TRUE(notices.wait_for(1));
    }
    auto const out = written();
    EXPECT_NE(locate(out, a, 0), std::string::npos);
}

TEST_F(StreamPlayerOnDisk, StopThenResumeStaysSilent)
{
    auto const bytes = song("a.mp3", "sine 440", 2.0);
    std::size_t stopped_at = 0;
    {
        StreamPlayer player(notices.hook());
        player.play(bytes);
        std::this_thread::sleep_for(300ms);
        player.stop();
        EXPECT_FALSE(player.is_playing());
        // what the output wrote until now may still include the buffer in flight
        std::this_thread::sleep_for(100ms);
        stopped_at = std::filesystem::file_size(output) / 2;
        player.resume();
        EXPECT_TRUE(player.is_playing());
        std::this_thread::sleep_for(400ms);
        EXPECT_FALSE(player.played_out());
    }
    auto const out = written();
    EXPECT_LT(first_sound(out), stopped_at);
    EXPECT_GE(out.size(), stopped_at + std::size_t{2} * 2 * 1024);
    EXPECT_TRUE(silent(out, stopped_at, out.size()));
    EXPECT_EQ(notices.count(), 0);
}

TEST_F(StreamPlayerOnDisk, MonoSongsAtLowerRatesAreConvertedToTheOutput)
{
    auto const bytes = test::make_mp3(dir.path, "m.mp3", 1.0, "sine 440", 22050, 1, 64);
    auto const mono = decoded("m.mp3");
    {
        StreamPlayer player(notices.hook());
        player.play(bytes);
        ASSERT_TRUE(notices.wait_for(1));
    }
    // twice the rate and two channels: four output samples per decoded one
    auto const sounding = [](Samples const& s) {
        auto to = s.size();
        while (to > 0 && s[to - 1] == 0)
            --to;
        return static_cast<double>(to - std::min(to, first_sound(s)));
    };
    auto const expected = 4.0 * sounding(mono);
    EXPECT_NEAR(sounding(written()), expected, expected * 0.01);
}

TEST(StreamPlayer, NoOutputAtAllIsNoDevice)
{
    Driver driver("no-such-driver");
    try {
        StreamPlayer player;
        ADD_FAILURE() << "an output opened";
    } catch (AudioError const& e) {
        EXPECT_EQ(e.kind(), AudioErrorKind::Playback);
        EXPECT_STREQ(e.what(), "playback error: NoDevice");
    }
}

// SDL's own quit handlers would take SIGINT and SIGTERM for an event nobody reads: Ctrl-C and a
// stop request would no longer end the application once the player exists.
TEST(StreamPlayer, LeavesTheStopSignalsToTheApplication)
{
    Driver driver("dummy");
    auto const handler = [](int signal) {
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        return current.sa_handler;
    };
    for (int signal : {SIGINT, SIGTERM}) {
        auto const before = handler(signal);
        StreamPlayer player;
        EXPECT_EQ(handler(signal), before) << "signal " << signal;
    }
}

TEST(AudioError, DisplayTextsCarryTheLibrarysText)
{
    EXPECT_STREQ(AudioError::playback("NoDevice").what(), "playback error: NoDevice");
    EXPECT_STREQ(AudioError::decode("cannot sync: 无").what(), "decode error: cannot sync: 无");
    EXPECT_EQ(AudioError::decode("x").detail(), "x");
}

}   // namespace
}   // namespace sablo::audio
