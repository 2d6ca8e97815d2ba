// Every wire step of every writing or reading operation, failed in turn: the operation must report
// the failure, tell the player to drop the transfer, and never leave a half-written file behind.
#include <map>
#include <span>

#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sim_device.hpp"

namespace sablo::core {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

enum class Op { Upload, Overwrite, Download, Delete };
enum class Effect { TransportError, Refused, WrongPacket, ShortRead };

std::string_view name_of(Op op)
{
    switch (op) {
        case Op::Upload:
            return "Upload";
        case Op::Overwrite:
            return "Overwrite";
        case Op::Download:
            return "Download";
        case Op::Delete:
            return "Delete";
    }
    return "?";
}

std::string_view name_of(Effect effect)
{
    switch (effect) {
        case Effect::TransportError:
            return "TransportError";
        case Effect::Refused:
            return "Refused";
        case Effect::WrongPacket:
            return "WrongPacket";
        case Effect::ShortRead:
            return "ShortRead";
    }
    return "?";
}

struct Fault {
    Op op;
    std::size_t step;   // 0-based position in the operation's clean wire sequence
    std::string label;
    Effect effect;
    std::string magic = {};
    std::size_t length = 0;
};

std::vector<std::uint8_t> const& upload_content()
{
    static auto const content = test::pattern(40000, 11);
    return content;
}

std::vector<std::uint8_t> const& overwrite_content()
{
    static auto const content = test::pattern(20000, 12);
    return content;
}

RioFile header_of(std::string title, std::size_t size)
{
    RioFile file;
    file.name = "D:\\" + title + ".mp3";
    file.title = std::move(title);
    file.size = static_cast<std::uint32_t>(size);
    file.mod_date = 1'700'000'000;
    file.type = kTypeMpg3;
    return file;
}

// Three songs, one of them multi-block, with a hole at slot 3 for the upload to fill.
void seed(sim::Player& player)
{
    player.seed(0, {.slot = 1, .file_no = 1, .title = "One", .content = test::pattern(40000, 1)});
    player.seed(0, {.slot = 2, .file_no = 2, .title = "Two", .content = test::pattern(16384, 2)});
    player.seed(0, {.slot = 4, .file_no = 3, .title = "Three", .content = test::pattern(5, 3)});
}

asio::awaitable<void> perform(Op op, Transport& transport)
{
    switch (op) {
        case Op::Upload:
            co_await upload_file(transport, 0, upload_content(), header_of("New", upload_content().size()));
            break;
        case Op::Overwrite:
            co_await overwrite_file(transport, 0, 2, overwrite_content(),
                                    header_of("Two again", overwrite_content().size()));
            break;
        case Op::Download:
            co_await download_file(transport, 0, 1);
            break;
        case Op::Delete:
            co_await delete_file(transport, 0, 3);
            break;
    }
}

// What a clean run sends, and the step after which the player holds the finished result (the
// end-of-write request, or the record that names the file to delete).
struct CleanRun {
    std::vector<std::string> labels;
    std::vector<sim::StoredFile> before;
    std::vector<sim::StoredFile> after;
    std::size_t completes_at;
};

CleanRun const& clean_run(Op op)
{
    static auto const runs = [] {
        std::map<Op, CleanRun> all;
        auto const log = logger("sablo_core::api::device");
        auto const level = log->level();
        log->set_level(spdlog::level::off);   // the sweep is listed in every test process
        for (auto each_op : {Op::Upload, Op::Overwrite, Op::Download, Op::Delete}) {
            sim::Player player;
            seed(player);
            auto const transport = sim::make_transport(player);
            CleanRun run{{}, player.files(0), {}, 0};
            test::run(perform(each_op, *transport));
            run.labels = player.trace_labels();
            run.after = player.files(0);
            std::string_view const completing = each_op == Op::Delete ? "OUT2048" : "C60";
            auto const at = std::find(run.labels.begin(), run.labels.end(), completing);
            run.completes_at = at == run.labels.end() ? run.labels.size()
                                                      : static_cast<std::size_t>(at - run.labels.begin());
            all.emplace(each_op, std::move(run));
        }
        log->set_level(level);
        return all;
    }();
    return runs.at(op);
}

std::vector<Fault> sweep()
{
    std::vector<Fault> faults;
    for (auto op : {Op::Upload, Op::Overwrite, Op::Download, Op::Delete}) {
        auto const& labels = clean_run(op).labels;
        for (std::size_t k = 0; k < labels.size(); ++k) {
            auto const& label = labels[k];
            auto const previous = k > 0 ? labels[k - 1] : std::string();
            faults.push_back({op, k, label, Effect::TransportError});
            if (label.starts_with("C")) faults.push_back({op, k, label, Effect::Refused});
            if (label == "IN2048") faults.push_back({op, k, label, Effect::ShortRead, "", 1024});
            if (label == "IN16384") faults.push_back({op, k, label, Effect::ShortRead, "", 1000});
            if (label != "IN64") continue;
            if (op == Op::Download) {
                // Only two answers change a download's course: no such file, and an early end.
                if (previous == "OUT2048") faults.push_back({op, k, label, Effect::WrongPacket, "SRIONOFL"});
                if (previous == "OUT64") faults.push_back({op, k, label, Effect::WrongPacket, "SRIODONE"});
            } else if (previous != "OUT2048" || op == Op::Delete) {
                // The answer to an uploaded header is never examined.
                faults.push_back({op, k, label, Effect::WrongPacket, "SRIOFMTD"});
            }
        }
    }
    return faults;
}

// A download that the player cuts short ends its exchange normally: there is nothing to abort.
bool expects_abort(Fault const& f)
{
    if (f.op != Op::Download) return true;
    if (f.effect == Effect::WrongPacket && f.magic == "SRIODONE") return false;
    if (f.effect == Effect::ShortRead && f.label == "IN16384") return false;
    return true;
}

// Requests go through send_command, which tries four times.
std::size_t attempts(Fault const& f)
{
    return f.label.starts_with("C") ? 4 : 1;
}

void run_with_fault(Fault const& f)
{
    auto const& clean = clean_run(f.op);
    test::SimDevice device;
    seed(device.player);
    switch (f.effect) {
        // A request fails only when all four attempts fail; its retries follow at once on the wire.
        case Effect::TransportError:
            for (std::size_t attempt = 0; attempt < attempts(f); ++attempt)
                device.player.inject({.nth = f.step + 1 + attempt});
            break;
        case Effect::Refused:
            for (std::size_t attempt = 0; attempt < attempts(f); ++attempt)
                device.player.inject({.effect = sim::Fault::Effect::Status, .nth = f.step + 1 + attempt});
            break;
        case Effect::WrongPacket:
            if (f.magic == "SRIODONE") {
                // A player that ends early sends no block after "SRIODONE"; a replaced magic would
                // leave one queued.
                sim::Modes modes;
                auto const before = std::span(clean.labels).first(f.step);
                modes.early_done_after = std::count(before.begin(), before.end(), "IN16384");
                device.player.set_modes(modes);
            } else {
                device.player.inject(
                    {.effect = sim::Fault::Effect::Magic, .nth = f.step + 1, .magic = f.magic});
            }
            break;
        case Effect::ShortRead:
            device.player.inject(
                {.effect = sim::Fault::Effect::Truncate, .nth = f.step + 1, .length = f.length});
            break;
    }

    auto const error = device.failure(perform(f.op, device.transport));
    if (f.effect == Effect::TransportError) {
        EXPECT_EQ(error.kind(), ErrorKind::Usb) << error.what();
    } else if (f.effect == Effect::Refused) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("status[0]=0x00"));
    }

    auto const labels = device.labels();
    if (expects_abort(f)) {
        // The clean sequence up to the failing step, its retries, then the abort and nothing else.
        auto const up_to_failing = std::span(clean.labels).first(f.step + 1);
        std::vector<std::string> expected(up_to_failing.begin(), up_to_failing.end());
        expected.insert(expected.end(), attempts(f) - 1, clean.labels[f.step]);
        expected.push_back("OUT64");
        EXPECT_THAT(labels, ElementsAreArray(expected));
        EXPECT_EQ(device.player.trace().back().magic(), "CRIOABRT");
        EXPECT_EQ(device.player.aborts(), 1u);
    } else {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("ended after"));
        EXPECT_EQ(device.player.aborts(), 0u);
    }

    // Before the player completes the operation nothing it stores may change; after that the
    // operation's whole result stands (an upload whose search failed, a confirmed delete).
    auto const& expected_files = f.step > clean.completes_at ? clean.after : clean.before;
    EXPECT_EQ(device.player.files(0), expected_files);
    EXPECT_THAT(device.player.violations(), IsEmpty());
    EXPECT_EQ(device.player.pending_in(), 0u) << "no stale packet may wait for the next operation";
}

// One test per operation and kind of fault, each failing every step it applies to in turn: one
// process per step would cost more in start-up than the runs themselves.
struct Group {
    Op op;
    Effect effect;
};

void PrintTo(Group const& g, std::ostream* out)
{
    *out << name_of(g.op) << " " << name_of(g.effect);
}

std::vector<Group> groups()
{
    std::vector<Group> all;
    for (auto const& f : sweep())
        if (std::none_of(all.begin(), all.end(),
                         [&](Group g) { return g.op == f.op && g.effect == f.effect; }))
            all.push_back({f.op, f.effect});
    return all;
}

class FaultSweep : public ::testing::TestWithParam<Group> {
protected:
    // Hundreds of runs of transfer logs would bury the one failure that matters.
    void SetUp() override { log_->set_level(spdlog::level::off); }
    void TearDown() override { log_->set_level(level_); }

private:
    std::shared_ptr<spdlog::logger> log_ = logger("sablo_core::api::device");
    spdlog::level::level_enum level_ = log_->level();
};

TEST_P(FaultSweep, ReportsTheFailureAbortsAndLeavesNoPartialFile)
{
    std::size_t runs = 0;
    for (auto const& f : sweep()) {
        if (f.op != GetParam().op || f.effect != GetParam().effect) continue;
        SCOPED_TRACE(fmt::format("{} step {} {} {}", name_of(f.op), f.step, f.label, name_of(f.effect)));
        run_with_fault(f);
        ++runs;
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(runs, 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryWireStep, FaultSweep, ::testing::ValuesIn(groups()),
                         [](::testing::TestParamInfo<Group> const& case_info) {
                             return fmt::format("{}_{}", name_of(case_info.param.op),
                                                name_of(case_info.param.effect));
                         });

TEST(FaultSweepSetup, CleanRunsHaveTheExpectedShape)
{
    // The unit's slots 0 to 204 and its storage figures before the write, slot 3 (the hole) after it.
    EXPECT_THAT(clean_run(Op::Upload).labels, SizeIs(2 * 205 + 2 + 16 + 2));
    EXPECT_THAT(clean_run(Op::Upload).after, SizeIs(4));
    EXPECT_THAT(clean_run(Op::Overwrite).labels, SizeIs(13));
    EXPECT_THAT(clean_run(Op::Download).labels, SizeIs(18));
    EXPECT_THAT(clean_run(Op::Delete).labels, SizeIs(4));
    EXPECT_THAT(clean_run(Op::Delete).after, SizeIs(2));
    // Upload 430 steps: 850 faults; overwrite 13: 19; download 18: 30; delete 4: 7.
    EXPECT_THAT(sweep(), SizeIs(906));
}

}   // namespace
}   // namespace sablo::core
