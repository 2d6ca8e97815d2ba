#include "commands/command_log.hpp"
#include "commands/commands.hpp"
#include "commands/player_watch.hpp"
#include "commands/rename_answers.hpp"
#include "commands/song_entries.hpp"
#include "commands/views_drop.hpp"
#include "sablo/commands/errors.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/rename.hpp"

namespace sablo::commands {

asio::awaitable<ordered_json> rename_song(Context& ctx, Args const& args)
{
    auto const file_no = args.required<std::uint32_t>("fileNo");
    auto const mem_unit = args.required<core::MemUnit>("memUnit");
    auto new_title = args.required<std::string>("newTitle");
    auto const listed = args.optional<core::ListedSong>("listed");

    // a card that keeps titles stores a copy and frees the old one after: quitting waits for both
    auto const pass = ctx.state.exit_gate->enter_whole();
    ViewsDrop const changed(ctx.state, mem_unit);
    auto device = co_await ctx.state.device->lock();
    if (listed) co_await core::check_listed_song(device.transport(), mem_unit, file_no, *listed);
    // a title longer than the record holds is stored cut: the answer says what the player keeps
    auto stored = core::stored_title(new_title);
    PlayerWatch watch(device.transport(), {});
    auto const kept_under = co_await watched_change(
        watch, core::rename_song_title(watch, mem_unit, file_no, std::move(new_title)));
    // told while the slot is held, so no request of the share's comes in between
    if (kept_under != file_no) ctx.state.other_views->song_replaced(mem_unit, file_no, kept_under);
    co_return std::move(stored);
}

asio::awaitable<ordered_json> repair_song_encoding(Context& ctx, Args const& args)
{
    auto const file_no = args.required<std::uint32_t>("fileNo");
    auto const mem_unit = args.required<core::MemUnit>("memUnit");
    auto const listed = args.optional<core::ListedSong>("listed");

    auto const pass = ctx.state.exit_gate->enter_whole();
    ViewsDrop const changed(ctx.state, mem_unit);
    auto device = co_await ctx.state.device->lock();
    if (listed) co_await core::check_listed_song(device.transport(), mem_unit, file_no, *listed);
    PlayerWatch watch(device.transport(), {});
    auto const repair = co_await watched_change(watch, core::repair_song_encoding(watch, mem_unit, file_no));
    if (repair.kept_under != file_no)
        ctx.state.other_views->song_replaced(mem_unit, file_no, repair.kept_under);
    // the outcome a batch gives the song
    core::RenameOutcome outcome{file_no, mem_unit, true, repair.title, repair.title, ""};
    if (repair.changed)
        outcome.new_title = core::stored_title(repair.title);
    else
        outcome.error = kRepairSkipText;
    co_return outcome_json(outcome);
}

asio::awaitable<ordered_json> preview_repair_encoding(Context& ctx, Args const&)
{
    std::vector<core::RenamePreview> previews;
    for (auto const mem_unit : kCachedUnits) {
        core::SongsToRepair found;
        {
            // held per unit only, so other device work can run between the two scans
            auto device = co_await ctx.state.device->lock();
            auto& transport = device.transport();
            try {
                found = co_await core::songs_needing_repair(transport, mem_unit);
            } catch (core::SabloError const& e) {
                // a unit not read is not a unit without broken titles
                throw core::SabloError::other(listing_failed(mem_unit, e));
            }
        }
        for (auto const& record : found.songs) {
            auto title = core::shown_title(record);
            // shown as the repair stores it: a title that needs more room in UTF-8 is cut
            auto repaired = core::stored_title(title);
            previews.push_back({record.file_no, mem_unit, std::move(title), std::move(repaired), true});
        }
    }
    command_log().info("preview_repair_encoding: found {} songs needing repair", previews.size());
    co_return previews_json(previews);
}

}   // namespace sablo::commands
