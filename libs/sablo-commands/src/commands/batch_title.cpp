#include <optional>

#include "commands/command_log.hpp"
#include "commands/commands.hpp"
#include "commands/rename_answers.hpp"
#include "commands/song_entries.hpp"
#include "commands/views_drop.hpp"
#include "sablo/commands/errors.hpp"
#include "sablo/commands/progress.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/file_records.hpp"

namespace sablo::commands {
namespace {

constexpr std::string_view kSlugPhase = "转拼音";
constexpr std::string_view kStripPhase = "去词";

// The songs of units 0 and 1, listed under the batch's own hold of the device slot, so no other
// command renames a listed song before the batch works out its new title from the listed one. A
// unit that cannot be listed is answered as an item of its own.
struct AllSongs {
    std::vector<core::SongEntry> entries;
    std::vector<core::RenameOutcome> not_listed;
};

asio::awaitable<AllSongs> all_song_entries(core::Transport& transport)
{
    AllSongs all;
    for (auto const mem_unit : kCachedUnits) {
        try {
            auto const unit_entries = song_entries(co_await core::list_files(transport, mem_unit), mem_unit);
            all.entries.insert(all.entries.end(), unit_entries.begin(), unit_entries.end());
        } catch (core::SabloError const& e) {
            command_log().warn("{}", listing_failed(mem_unit, e));
            all.not_listed.push_back(unit_not_listed(transport, mem_unit, e));
        }
    }
    co_return all;
}

core::BatchProgress rename_progress(Context& ctx, std::string_view phase)
{
    return [&events = ctx.events, phase](std::uint64_t current, std::uint64_t total, std::string_view text) {
        emit_rename_progress(events, {current, total, std::string(text), std::string(phase)});
    };
}

// The songs a batch renames: those the user chose, or with none given every song of both units.
asio::awaitable<AllSongs> batch_entries(core::Transport& transport,
                                        std::optional<std::vector<core::SongEntry>> chosen)
{
    if (chosen) co_return AllSongs{std::move(*chosen), {}};
    auto all = co_await all_song_entries(transport);
    co_return all;
}

// The units not listed first, then the songs' outcomes.
ordered_json batch_answer(AllSongs const& all, std::vector<core::RenameOutcome> const& outcomes)
{
    auto answer = outcomes_json(all.not_listed);
    for (auto& outcome : outcomes_json(outcomes))
        answer.push_back(std::move(outcome));
    return answer;
}

// Runs one batch under one hold of the device slot, then empties both cache slots whatever the
// outcomes. A quitting application ends it at an entry boundary, the entry under way completed.
asio::awaitable<ordered_json> run_slug(Context& ctx, std::optional<std::vector<core::SongEntry>> chosen)
{
    std::vector<core::RenameOutcome> outcomes;
    AllSongs all;
    {
        auto const pass = ctx.state.exit_gate->enter();
        ViewsDrop const changed(ctx.state, ViewsDrop::Scope::AllUnits);
        auto device = co_await ctx.state.device->lock();
        all = co_await batch_entries(device.transport(), std::move(chosen));
        outcomes = co_await core::batch_to_slug(device.transport(), std::move(all.entries),
                                                rename_progress(ctx, kSlugPhase), copies_told(ctx.state),
                                                [&pass] { return pass.stopping(); });
    }
    co_return batch_answer(all, outcomes);
}

asio::awaitable<ordered_json> run_strip(Context& ctx, std::optional<std::vector<core::SongEntry>> chosen,
                                        std::vector<std::string> custom_words)
{
    text::StripOptions options;
    options.custom_words = std::move(custom_words);
    options.strip_parentheses = true;
    options.strip_quotes = true;
    options.strip_quality_tags = true;
    std::vector<core::RenameOutcome> outcomes;
    AllSongs all;
    {
        auto const pass = ctx.state.exit_gate->enter();
        ViewsDrop const changed(ctx.state, ViewsDrop::Scope::AllUnits);
        auto device = co_await ctx.state.device->lock();
        all = co_await batch_entries(device.transport(), std::move(chosen));
        outcomes = co_await core::batch_strip_noise(
            device.transport(), std::move(all.entries), std::move(options), rename_progress(ctx, kStripPhase),
            copies_told(ctx.state), [&pass] { return pass.stopping(); });
    }
    co_return batch_answer(all, outcomes);
}

}   // namespace

asio::awaitable<ordered_json> batch_slug_songs(Context& ctx, Args const& args)
{
    auto const items = args.required<std::vector<RenameItemInput>>("items");

    co_return co_await run_slug(ctx, to_entries(items));
}

asio::awaitable<ordered_json> batch_strip_songs(Context& ctx, Args const& args)
{
    auto const items = args.required<std::vector<RenameItemInput>>("items");
    auto custom_words = args.required<std::vector<std::string>>("customWords");

    co_return co_await run_strip(ctx, to_entries(items), std::move(custom_words));
}

asio::awaitable<ordered_json> batch_slug_all_songs(Context& ctx, Args const&)
{
    co_return co_await run_slug(ctx, std::nullopt);
}

asio::awaitable<ordered_json> batch_strip_all_songs(Context& ctx, Args const& args)
{
    auto custom_words = args.required<std::vector<std::string>>("customWords");

    co_return co_await run_strip(ctx, std::nullopt, std::move(custom_words));
}

}   // namespace sablo::commands
