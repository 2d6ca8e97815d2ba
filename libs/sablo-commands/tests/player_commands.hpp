#pragma once
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "recording.hpp"
#include "sablo/core/event_loop.hpp"
#include "sablo/sim/player.hpp"
#include "sablo/sim/seed_files.hpp"
#include "sablo/sim/simulated_usb_host.hpp"

namespace sablo::test {

using nlohmann::ordered_json;

// The commands over a simulated bus with one Rio player on it; the protocol's pauses are
// counted, not waited for.
struct PlayerCommands : Commands {
    std::shared_ptr<sim::Player> player =
        std::make_shared<sim::Player>(sim::kDefaultTotal, sim::kDefaultTotal);
    sim::SimulatedUsbHost bus;
    core::ScopedPauseHook no_waits{[](std::chrono::milliseconds) {}};
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};

    PlayerCommands()
    {
        bus.plug(sim::rio_listing(), player);
        context.usb_host = &bus;
        context.state.song_cache->set_clock([this] { return now; });
    }

    void open()
    {
        EXPECT_EQ(ok("open_device").dump(), R"({"connected":true,"model":"Rio S-Series"})");
        player->clear_trace();
    }

    // The answer's compact JSON, as the page receives it.
    std::string ok_text(std::string const& name, std::string const& args = "{}")
    {
        auto reply = call(name, args);
        EXPECT_TRUE(reply.ok) << name << " " << args << ": " << reply.value;
        return reply.value;
    }

    bool cached(core::MemUnit mem_unit) const
    {
        return context.state.song_cache->fresh(mem_unit).has_value();
    }
    bool touched_player() const { return !player->trace().empty(); }
};

using sim::playlist;
using sim::song;

// A folder of the test's own under the system's temporary folder, removed at the end.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() /
               fmt::format("sablo-commands-{}-{}-{}", info->test_suite_name(), info->name(), ::getpid());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }

    std::string write(std::string const& name, std::vector<std::uint8_t> const& bytes) const
    {
        auto const file = path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
};

inline std::vector<std::uint8_t> bytes_of(std::size_t size, std::uint8_t seed = 1)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return data;
}

// What the events of a command say, one "name transferred/total" or "name current/total title
// phase" line each.
inline std::vector<std::string> event_lines(Recorder const& recorder)
{
    std::vector<std::string> lines;
    for (auto const& event : recorder.events())
        lines.push_back(event.name + " " + event.payload.dump());
    return lines;
}

}   // namespace sablo::test
