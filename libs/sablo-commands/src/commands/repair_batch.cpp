#include <fmt/format.h>

#include "commands/command_log.hpp"
#include "commands/commands.hpp"
#include "commands/rename_answers.hpp"
#include "commands/song_entries.hpp"
#include "commands/views_drop.hpp"
#include "sablo/commands/errors.hpp"
#include "sablo/commands/progress.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/rename.hpp"

namespace sablo::commands {
namespace {

constexpr std::string_view kRepairPhase = "修复编码";
constexpr std::string_view kRepairSkipText = "无需修复";

// One event before each song's repair, then its outcome; a failed repair never ends the loop, a
// player gone does: no song after it is tried. A song that takes a new number has its old copy
// freed before the next song. The caller holds the device slot and the exit gate's pass throughout.
asio::awaitable<void> repair_loop(Context& ctx, core::Transport& transport,
                                  std::vector<core::SongEntry> const& entries, ordered_json& outcomes,
                                  ExitGate::Pass const& pass)
{
    std::vector<core::RenameOutcome> repaired;
    co_await core::run_batch_renames(
        [&](core::BatchFrees& frees) -> asio::awaitable<void> {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                auto const& entry = entries[i];
                if (auto repeat = core::repeat_of(entries, i, repaired, kRepairSkipText)) {
                    emit_rename_progress(ctx.events,
                                         {i + 1, entries.size(), entry.title, std::string(kRepairPhase)});
                    repaired.push_back(std::move(*repeat));
                    continue;
                }
                // a quitting application: no further song
                if (pass.stopping()) {
                    repaired.push_back(core::quit_not_tried(entry));
                    continue;
                }
                emit_rename_progress(ctx.events,
                                     {i + 1, entries.size(), entry.title, std::string(kRepairPhase)});
                if (transport.lost()) {
                    repaired.push_back(core::not_tried(entry));
                    continue;
                }
                // the repaired title as the record holds it: cut where it needs more room in UTF-8
                auto const repaired_title = core::stored_title(entry.title);
                core::RenameOutcome outcome{entry.file_no, entry.mem_unit, true,
                                            entry.title,   repaired_title, ""};
                try {
                    bool healthy = false;
                    if (entry.listed_earlier) {
                        // named, not a temporary in the co_await: g++ 12 destroys such a temporary twice
                        core::ListedSong const listed{entry.title};
                        auto const held = co_await core::read_listed_record(transport, entry.mem_unit,
                                                                            entry.file_no, listed);
                        // a record of another type is refused by the repair itself
                        healthy = core::parse_rio_file(held).type == core::kTypeMpg3 &&
                                  core::repair_changes_nothing(held);
                    }
                    // a record the repair would store byte for byte is left as it is, and told apart
                    if (healthy)
                        outcome.error = kRepairSkipText;
                    else
                        co_await core::repair_song_encoding(transport, entry.mem_unit, entry.file_no, {},
                                                            &frees);
                } catch (core::SabloError const& e) {
                    outcome.success = false;
                    outcome.error = err_string(e);
                }
                // the repair under way when the player left may have been written or not
                if (!outcome.success && transport.lost())
                    outcome = core::outcome_unknown(entry, repaired_title);
                repaired.push_back(std::move(outcome));
            }
        },
        copies_told(ctx.state));
    for (auto const& outcome : repaired)
        outcomes.push_back(outcome_json(outcome));
}

}   // namespace

asio::awaitable<ordered_json> repair_selected_encoding(Context& ctx, Args const& args)
{
    auto const entries = to_entries(args.required<std::vector<RenameItemInput>>("items"));

    command_log().info("repair_selected_encoding: start, {} items", entries.size());
    auto outcomes = ordered_json::array();
    {
        auto const pass = ctx.state.exit_gate->enter();
        ViewsDrop const changed(ctx.state, ViewsDrop::Scope::AllUnits);
        auto device = co_await ctx.state.device->lock();
        co_await repair_loop(ctx, device.transport(), entries, outcomes, pass);
    }
    co_return outcomes;
}

asio::awaitable<ordered_json> repair_all_songs_encoding(Context& ctx, Args const&)
{
    auto outcomes = ordered_json::array();
    {
        auto const pass = ctx.state.exit_gate->enter();
        ViewsDrop const changed(ctx.state, ViewsDrop::Scope::AllUnits);
        // one hold for the scan and the repairs: a song listed here is still that song when repaired
        auto device = co_await ctx.state.device->lock();
        auto& transport = device.transport();
        std::vector<core::SongEntry> to_repair;
        for (auto const mem_unit : kCachedUnits) {
            std::vector<core::RioFile> records;
            try {
                records = co_await core::songs_needing_repair(transport, mem_unit);
            } catch (core::SabloError const& e) {
                command_log().warn("{}", listing_failed(mem_unit, e));
                outcomes.push_back(outcome_json(unit_not_listed(transport, mem_unit, e)));
                continue;
            }
            for (auto const& record : records) {
                auto title = core::shown_title(record);
                command_log().info(
                    "repair_all_songs_encoding: mem_unit={} file_no={} title={} bits=0x{:x} -> needs repair",
                    mem_unit, record.file_no, title, record.bits);
                to_repair.push_back({record.file_no, mem_unit, std::move(title)});
            }
            command_log().info("repair_all_songs_encoding: mem_unit={} to_repair_in_this_mu={}", mem_unit,
                               records.size());
        }
        command_log().info("repair_all_songs_encoding: total to repair across both mem_units = {}",
                           to_repair.size());
        co_await repair_loop(ctx, transport, to_repair, outcomes, pass);
    }
    co_return outcomes;
}

}   // namespace sablo::commands
