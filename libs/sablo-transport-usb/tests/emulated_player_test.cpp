/*
 * Runs one whole session with a simulated player over libusb: open, handshake, upload, download
 * and delete. The steps share one transport and one player, and each builds on the state the
 * earlier ones left. Results are checked on both sides, in what the calls return and in what the
 * player holds and recorded.
 */
#include <chrono>
#include <numeric>

#include <gmock/gmock.h>

#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/handshake.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/emu/emulated_bus.hpp"
#include "sablo/emu/player_function.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/test/run.hpp"
#include "sablo/usb/libusb_host.hpp"

namespace sablo::usb {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Repeatable filler from a linear congruential generator that relies on unsigned wraparound. The
// same size and seed give the same bytes, so a mismatch can be reproduced. Bits 16 to 23 are taken
// because the lowest bits of such a generator repeat after a few steps.
std::vector<std::uint8_t> song_bytes(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

// The real libusb transport against the simulated player behind the emulated bus: what the
// application does with a player, with nothing in between replaced.
TEST(EmulatedPlayer, OpensHandshakesUploadsDownloadsAndDeletesThroughLibusb)
{
    std::vector<std::chrono::milliseconds> pauses;
    // Collected so that the last check can demand that the session needed no pause at all.
    core::ScopedPauseHook count_pauses([&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
    emu::EmulatedBus bus;
    ASSERT_TRUE(bus.visible_here()) << "run this under umockdev-wrapper";
    auto player = std::make_shared<sim::Player>();
    auto const intro = song_bytes(5000, 1);
    player->seed(0, {.slot = 1, .file_no = 1, .name = "intro.mp3", .title = "Intro", .content = intro});
    bus.add_device(emu::rio_player_spec(0x5006), emu::player_function(player));

    LibusbHost host;
    auto transport = test::run(host.open_rio_device());
    test::run(
        core::init_device(*transport, [] { return std::chrono::system_clock::time_point(1'700'000'000s); }));
    // The match is exact: an extra, missing or reordered request fails it. Each of the three C63
    // requests is followed by two reads of 64.
    EXPECT_THAT(player->trace_labels(),
                ElementsAre("C60", "C7B", "C61", "C61", "C65", "C60", "C63", "IN64", "IN64", "C60", "C63",
                            "IN64", "IN64", "C60", "C63", "IN64", "IN64", "C60"));
    EXPECT_EQ(player->clock(), 1'700'000'000u);

    // Two whole blocks and a part of a third.
    auto const song = song_bytes(2 * 16384 + 1234, 2);
    core::RioFile header;
    header.name = "song.mp3";
    header.title = "Song";
    // 2 * 16384 + 1234 = 34002 bytes.
    header.size = static_cast<std::uint32_t>(song.size());
    header.mod_date = 1'700'000'100;
    header.type = core::kTypeMpg3;
    auto const file_no = test::run(core::upload_file(*transport, 0, song, header));
    auto const stored = player->find(0, file_no);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->content, song);

    auto const downloaded = test::run(core::download_file(*transport, 0, file_no));
    EXPECT_EQ(downloaded.record.title, "Song");
    EXPECT_EQ(downloaded.data, song);

    test::run(core::delete_file(*transport, 0, file_no));
    EXPECT_FALSE(player->find(0, file_no));
    auto const files = player->files(0);
    ASSERT_EQ(files.size(), 1u);
    // The file seeded before the session must come through the upload and the delete unchanged.
    EXPECT_EQ(files[0].content, intro);

    EXPECT_THAT(player->violations(), IsEmpty());
    EXPECT_EQ(player->aborts(), 0u);
    EXPECT_THAT(pauses, IsEmpty());
}

}   // namespace
}   // namespace sablo::usb
