/*
 * Checks load_fixture, which turns a JSON description of up to two storage units into a simulated
 * player. Each test writes its JSON, and a content file where one is needed, to a folder of its
 * own and loads it. It then looks at the player's files and modes, or at the error thrown.
 */
#include <array>
#include <fstream>

#include <gmock/gmock.h>

#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/sim/player.hpp"

namespace sablo::sim {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Test names differ within the suite, so no two tests of one run share a folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("sablo-fixture-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path write(std::string const& name, std::string const& text)
    {
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the path is returned. Writing the same name again replaces the earlier text,
        // which the table tests below rely on.
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return folder_ / name;
    }
    std::filesystem::path folder_;
};

TEST_F(Fixture, SeedsSongsPlaylistsRawTitlesAndAnAbsentCard)
{
    // The JSON names song.bin without a folder, so the loader has to look for it beside
    // player.json.
    write("song.bin", "ABCDEF");
    auto const path = write("player.json", R"({"units": [
        {"total": 1000000, "files": [
          {"slot": 0, "file_no": 3, "type": "MPG3", "title": "From file", "content_file": "song.bin", "bits": 273},
          {"slot": 1, "file_no": 4, "title_hex": "d6d0cec4", "size": 40000, "mod_date": 17, "bit_rate": 16384},
          {"slot": 3000, "file_no": 5, "type": "PLS ", "name": "D:\\list", "entries": [[16387, 0, 0, 0], [4, 0, 0, 1]]}
        ]},
        {"total": 0}]})");
    auto const player = load_fixture(path);
    EXPECT_EQ(player->total(0), 1000000u);
    EXPECT_EQ(player->total(1), 0u);
    auto const files = player->files(0);
    ASSERT_THAT(files, SizeIs(3));

    EXPECT_EQ(files[0].slot, 0);
    EXPECT_EQ(files[0].content, (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E', 'F'}));
    auto const first = core::parse_rio_file(files[0].record);
    EXPECT_EQ(first.size, 6u);
    // The JSON gives 273 in decimal, which is 0x111.
    EXPECT_EQ(first.bits, 0x111u);

    EXPECT_EQ(files[1].content.size(), 40000u);
    // The title_hex bytes d6 d0 ce c4 are these two characters in GBK; they go into the record raw
    // and are decoded on parsing.
    EXPECT_EQ(core::parse_rio_file(files[1].record).title, "中文");
    EXPECT_EQ(core::parse_rio_file(files[1].record).mod_date, 17u);

    EXPECT_EQ(files[2].slot, 3000);
    EXPECT_EQ(core::parse_rio_file(files[2].record).type, core::kTypePls);
    auto const entries = core::parse_fidl(files[2].content);
    ASSERT_THAT(entries, SizeIs(2));
    EXPECT_EQ(entries[0].rio_num, 16387u);
    // An entry lists the number and then three flags, so the last 1 of [4, 0, 0, 1] lands at index
    // 2.
    EXPECT_EQ(entries[1].sflags[2], 1);
}

// The SD card's way with an overwrite: the old title stays, so a rename takes the fallback.
TEST_F(Fixture, AUnitCanKeepItsTitlesOnOverwrite)
{
    struct Case {
        std::string units;
        // Indexed by unit; a unit the JSON leaves out is expected to stay false.
        std::array<bool, 2> keeps;
    };
    std::vector<Case> const cases = {
        {R"([{"total": 1}, {"total": 1, "overwrite_keeps_title": true}])", {false, true}},
        {R"([{"total": 1, "overwrite_keeps_title": true}, {"total": 0}])", {true, false}},
        {R"([{"total": 1, "overwrite_keeps_title": false}])", {false, false}},
        {R"([{"total": 1}])", {false, false}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.units);
        auto const player = load_fixture(write("player.json", R"({"units": )" + c.units + "}"));
        EXPECT_EQ(player->modes().overwrite_ignores_title, c.keeps);
    }
}

TEST_F(Fixture, RefusesWhatItCannotRead)
{
    struct Case {
        std::string json;
        std::string text;
    };
    std::vector<Case> const cases = {
        {R"({"units": [{"total": 1, "files": [{"type": "WAVE"}]}]})", "unknown type"},
        {R"({"units": [{"total": 1, "files": [{"title_hex": "abc"}]}]})", "odd length"},
        {R"({"units": [{"total": 1, "files": [{"content_file": "missing.bin"}]}]})", "cannot read"},
        {R"({"units": [{}, {}, {}]})", "at most two"},
        {R"({"units": [{"overwrite_keeps_title": "yes"}]})", "overwrite_keeps_title"},
        {R"({"unit": []})", "fixture"},
        {R"({"units": [)", "fixture"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        auto const path = write("bad.json", c.json);
        try {
            load_fixture(path);
            // By default this records a failure without throwing, so the handler below does not
            // mistake it for a refusal.
            ADD_FAILURE() << "loaded";
        } catch (std::runtime_error const& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.text));
        }
    }
}

}   // namespace
}   // namespace sablo::sim
