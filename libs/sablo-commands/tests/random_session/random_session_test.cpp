// Random sessions of a user over the simulated player, with other commands let in at every point
// where a command lets go of the player. After each step the player must hold what the user did:
// every playlist entry names the song added to it (or that song's renamed copy), no song is gone
// but by a delete of it, every text written reads back as written.
//
// A seed and a length from the environment make a longer run:
//   SABLO_RANDOM_SEED=7 SABLO_RANDOM_STEPS=20000 sablo-commands-tests --gtest_filter='RandomSession.*'
#include <cstdlib>

#include <gmock/gmock.h>

#include "random_session/session.hpp"
#include "sablo/core/log.hpp"

namespace sablo::commands::random_session {

std::vector<Weighted> const kSteps = {
    {Step::Upload, 10},
    {Step::Put, 6},
    {Step::PutIntoPlaylist, 4},
    {Step::Delete, 6},
    {Step::ShareDelete, 4},
    {Step::Rename, 8},
    {Step::BatchSelected, 3},
    {Step::BatchAll, 1},
    {Step::CreatePlaylist, 3},
    {Step::AddToPlaylist, 12},
    {Step::AddGoneToPlaylist, 1},
    {Step::ShareRemoveFromPlaylist, 4},
    {Step::AddLocal, 5},
    {Step::DropLocal, 2},
    {Step::RunSync, 2},
    {Step::ShareStopped, 1},
    {Step::ListSongs, 4},
    {Step::DeleteRun, 1},
    {Step::DeleteListed, 3},
    {Step::RenameListed, 3},
    {Step::ReplaceRulePlaylist, 1},
    {Step::LoseDeleteAnswer, 2},
    {Step::AddToReplacedPlaylist, 2},
    {Step::BatchAddListed, 4},
    {Step::DeleteRepeated, 2},
    {Step::ShareRepeat, 3},
    {Step::SharePutMarkLike, 2},
    {Step::ShareDeleteAfterRename, 2},
    {Step::ShareOddNames, 1},
    {Step::ShareRetryAfterOtherFolders, 2},
    {Step::ShareNameAfterOtherWriter, 3},
    {Step::SharePutOverListed, 2},
    {Step::ShareNameAfterReconnect, 2},
    {Step::ShareMkcolOverPlaylist, 1},
    {Step::ShareConditionalChange, 2},
    {Step::ShareRemoveOneOfTwice, 1},
    {Step::RepairEncoding, 2},
    {Step::PulledOutMidBatch, 2},
};

// What another user or window does while a command has let go of the player: each one takes the
// player once for its whole work.
std::vector<Weighted> const kInterludes = {
    {Step::Upload, 3},          {Step::Put, 3},
    {Step::PutIntoPlaylist, 2}, {Step::Delete, 3},
    {Step::ShareDelete, 3},     {Step::Rename, 3},
    {Step::AddToPlaylist, 4},   {Step::ShareRemoveFromPlaylist, 2},
    {Step::CreatePlaylist, 1},
};

namespace {

std::vector<Setup> const kSetups = {
    {"max_plus_one", sim::NumberAllocation::MaxPlusOne, {false, false}},
    {"reuse_lowest", sim::NumberAllocation::ReuseLowest, {false, false}},
    {"max_plus_one_sd_keeps_titles", sim::NumberAllocation::MaxPlusOne, {false, true}},
    {"reuse_lowest_sd_keeps_titles", sim::NumberAllocation::ReuseLowest, {false, true}},
    // long runs of slots left empty by deletes, behind which songs must stay in sight
    {"reuse_lowest_hundreds", sim::NumberAllocation::ReuseLowest, {false, false}, 300, false, 1, 5},
    {"max_plus_one_hundreds_sd_keeps_titles",
     sim::NumberAllocation::MaxPlusOne,
     {false, true},
     300,
     false,
     1,
     5},
    // units filled to their last bytes: a delete must still make room
    {"reuse_lowest_full", sim::NumberAllocation::ReuseLowest, {false, true}, 40, true, 1, 2},
    // SD numbers around 16384, where an entry could read back as another song
    {"max_plus_one_sd_numbers_near_16384",
     sim::NumberAllocation::MaxPlusOne,
     {false, true},
     12,
     false,
     16378,
     2},
    // numbers past 65535 in slots before the lower numbers that share their low bits
    {"reuse_lowest_numbers_past_65535",
     sim::NumberAllocation::ReuseLowest,
     {false, true},
     12,
     false,
     1,
     2,
     6},
};

std::uint64_t from_environment(char const* name, std::uint64_t fallback)
{
    auto const* text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : fallback;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The commands' log lines, tens of megabytes a long run, are kept out of the session's own
// account of a failure unless SABLO_LOG asks for them.
class QuietLogs {
public:
    QuietLogs()
    {
        auto const* asked = std::getenv("SABLO_LOG");
        core::install_log_filter(asked ? asked : "off", "");
    }
    ~QuietLogs() { core::install_log_filter("info", ""); }
    QuietLogs(QuietLogs const&) = delete;
    QuietLogs& operator=(QuietLogs const&) = delete;
};

// CI runs two seeds; SABLO_RANDOM_SEED runs one of its own.
TEST(RandomSession, EveryEntryNamesItsSongAndEveryTextReadsBackWhateverTheOrder)
{
    QuietLogs const quiet;
    std::vector<std::uint64_t> seeds = {29, 11};
    if (std::getenv("SABLO_RANDOM_SEED")) seeds = {from_environment("SABLO_RANDOM_SEED", 29)};
    auto const steps = from_environment("SABLO_RANDOM_STEPS", 750);
    for (auto const seed : seeds) {
        for (std::size_t i = 0; i < kSetups.size(); ++i) {
            auto const& setup = kSetups[i];
            // under a sanitizer a step costs ten to thirty times more, and the share's steps many
            // requests each: one seed, at a tenth of the length, well inside CI's ten minutes a test
            if (kSanitized && seed != seeds.front()) continue;
            auto const setup_steps = steps / setup.steps_divisor / (kSanitized ? 10 : 1);
            SCOPED_TRACE(fmt::format("{}, seed {}, {} steps", setup.name, seed, setup_steps));
            Session session(setup, seed + i);
            auto const failure = session.play(setup_steps);
            EXPECT_FALSE(failure.has_value())
                << "SABLO_RANDOM_SEED=" << seed << " " << setup.name << " " << failure.value_or("");
        }
    }
}

}   // namespace
}   // namespace sablo::commands::random_session
