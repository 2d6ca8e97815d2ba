/*
 * Renames many songs in one run, to slugs or with noise stripped, and answers one outcome per
 * entry in the order given. Both batches count the coming changes first, then walk the entries one
 * at a time and write only titles that differ. The walk runs inside run_batch_renames, which holds
 * the list of replaced songs and reports them even when the walk throws. Every path through the
 * loop must append exactly one outcome, because a repeated song finds its earlier result by index.
 */
#include "sablo/core/api/batch_rename.hpp"

#include <exception>
#include <optional>
#include <set>
#include <utility>

#include "sablo/core/api/listed_song.hpp"
#include "sablo/core/api/rename.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/log.hpp"
#include "sablo/text/slug.hpp"

namespace sablo::core {
namespace {

spdlog::logger& rename_log()
{
    static auto const log = logger("sablo_core::api::rename");
    return *log;
}

// Writes one entry's cleaned title; a failure becomes the entry's outcome, never the batch's. The
// entry under way when the player left the bus may have been written or not.
asio::awaitable<RenameOutcome> write_entry(Transport& transport, SongEntry const& entry,
                                           std::string new_title, BatchFrees& frees)
{
    // Filled only by a SabloError; any other exception leaves this function and ends the batch.
    std::optional<std::string> failure;
    try {
        // read back at the entry's turn: the batch's own renames and frees move numbers too
        if (entry.listed_earlier) {
            // named, not a temporary in the co_await: g++ 12 destroys such a temporary twice
            ListedSong const listed{entry.title};
            co_await check_listed_song(transport, entry.mem_unit, entry.file_no, listed);
        }
        co_await rename_song_title(transport, entry.mem_unit, entry.file_no, new_title, {}, &frees);
    } catch (SabloError const& e) {
        failure = e.what();
    }
    // Tested only after a failure, so a rename that finished just before the link went still
    // counts as a success.
    if (failure && transport.lost()) co_return outcome_unknown(entry, std::move(new_title));
    co_return RenameOutcome{entry.file_no, entry.mem_unit,       !failure,
                            entry.title,   std::move(new_title), failure.value_or("")};
}

RenameOutcome skipped(SongEntry const& entry, std::string_view skip_text)
{
    return {entry.file_no, entry.mem_unit, true, entry.title, entry.title, std::string(skip_text)};
}

// The progress of a batch counts the songs it changes, as the preview the user confirmed counted
// them: an entry needing no change, or repeating an earlier one, moves no count.
class ChangeProgress {
public:
    // `new_title` must be the function the batch applies later, or the total and the count drift
    // apart. The insert comes first in the condition, so the first entry of a number and unit
    // decides for its repeats, as in repeat_of. Numbers 5, 7, 5 on one unit, with 7 already in its
    // final form and 5 not, give a total of 1.
    template <typename NewTitle>
    ChangeProgress(BatchProgress on_progress, std::vector<SongEntry> const& entries, NewTitle new_title)
        : on_progress_(std::move(on_progress))
    {
        std::set<std::pair<std::uint32_t, MemUnit>> met;
        for (auto const& entry : entries)
            if (met.insert({entry.file_no, entry.mem_unit}).second && new_title(entry.title) != entry.title)
                ++total_;
    }

    // Called for failed entries and for those passed over on a lost link as well as for written
    // ones, so the count can still reach the total then. After a stop it stays where it was.
    void changed()
    {
        if (on_progress_) on_progress_(++done_, total_, {});
    }
    // Reports the current count again with the skip text, so a listener hears of the entry without
    // the numbers moving.
    void skipped() const
    {
        if (on_progress_) on_progress_(done_, total_, kSkippedProgressText);
    }

private:
    BatchProgress on_progress_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
};

}   // namespace

// Gives the old title as the new one too, since no write was begun; outcome_unknown instead names
// the title that was being written.
RenameOutcome not_tried(SongEntry const& entry)
{
    return {entry.file_no, entry.mem_unit, false, entry.title, entry.title, std::string(kNotConnected)};
}

RenameOutcome quit_not_tried(SongEntry const& entry)
{
    return {entry.file_no, entry.mem_unit, false, entry.title, entry.title, std::string(kQuitNotTried)};
}

RenameOutcome outcome_unknown(SongEntry const& entry, std::string new_title)
{
    return {entry.file_no, entry.mem_unit,       false,
            entry.title,   std::move(new_title), std::string(kOutcomeUnknown)};
}

// Finds the first earlier entry with the same number and unit, so a song listed twice is written
// once. `outcomes` must already hold an element for each index below `index`.
std::optional<RenameOutcome> repeat_of(std::vector<SongEntry> const& entries, std::size_t index,
                                       std::vector<RenameOutcome> const& outcomes, std::string_view skip_text)
{
    for (std::size_t i = 0; i < index; ++i) {
        if (entries[i].file_no != entries[index].file_no || entries[i].mem_unit != entries[index].mem_unit)
            continue;
        auto outcome = outcomes[i];
        outcome.original = entries[index].title;
        // Only a plain success gains the skip text, as the repeat itself wrote nothing. An earlier
        // failure keeps its error, and its success flag stays false.
        if (outcome.success && outcome.error.empty()) outcome.error = std::string(skip_text);
        return outcome;
    }
    return std::nullopt;
}

// One BatchFrees serves the whole walk, so its list of replaced songs outlives a throw from
// `renames`. The exception is held until on_copy has heard of each replacement, then goes on to
// the caller.
asio::awaitable<void> run_batch_renames(BatchRenames renames, CopyTaken on_copy)
{
    BatchFrees frees;
    std::exception_ptr failure;
    try {
        co_await renames(frees);
    } catch (...) {
        failure = std::current_exception();
    }
    // the copies that took their songs' places have, whatever ended the batch
    if (on_copy)
        for (auto const& replaced : frees.replaced())
            on_copy(replaced.old_song, replaced.copy);
    if (failure) std::rethrow_exception(failure);
}

asio::awaitable<std::vector<RenameOutcome>> batch_to_slug(Transport& transport,
                                                          std::vector<SongEntry> entries,
                                                          BatchProgress on_progress, CopyTaken on_copy,
                                                          BatchStop stop)
{
    auto& log = rename_log();
    auto const total = entries.size();
    log.info("batch_to_slug: start, {} items", total);
    text::SlugOptions const options{U'-', true, true};
    // the title as the record will hold it: a long slug is cut there
    auto const slug_of = [&options](std::string const& title) {
        // Comparing the cut form matters: a title that already equals its cut slug counts as
        // unchanged and is not written again on each run.
        return stored_title(text::to_slug(title, options));
    };
    ChangeProgress progress(std::move(on_progress), entries, slug_of);
    std::vector<RenameOutcome> outcomes;
    outcomes.reserve(total);
    // Kept in a named variable because the coroutine reaches its captures through the closure,
    // which has to live until the walk ends. The captures refer to this frame, which waits for the
    // walk below.
    auto const renames = [&](BatchFrees& frees) -> asio::awaitable<void> {
        for (std::size_t i = 0; i < total; ++i) {
            auto const& entry = entries[i];
            // Looked up before the stop and link checks, so a repeat of a song already written
            // reports that result even after the user quits.
            if (auto repeat = repeat_of(entries, i, outcomes, kSlugSkipText)) {
                outcomes.push_back(std::move(*repeat));
                progress.skipped();
                continue;
            }
            // Asked between entries only: a rename under way is finished first. The loop runs on
            // so that the remaining entries get an outcome too.
            if (stop && stop()) {
                outcomes.push_back(quit_not_tried(entry));
                continue;
            }
            auto new_title = slug_of(entry.title);
            if (transport.lost()) {
                outcomes.push_back(not_tried(entry));
                // Counted only when the title would have changed, to match how the total was made.
                if (new_title != entry.title) progress.changed();
                continue;
            }
            log.info("batch_to_slug: [{}/{}] file_no={} mem_unit={} title={} -> new_title={}", i + 1, total,
                     entry.file_no, entry.mem_unit, entry.title, new_title);
            bool const unchanged = new_title == entry.title;
            if (unchanged) {
                log.info("batch_to_slug: skipping (no change)");
                outcomes.push_back(skipped(entry, kSlugSkipText));
                progress.skipped();
            } else {
                outcomes.push_back(co_await write_entry(transport, entry, std::move(new_title), frees));
                progress.changed();
            }
        }
    };
    // When the walk throws, the outcomes gathered so far are not returned; the caller learns of
    // finished work only through on_copy.
    co_await run_batch_renames(renames, std::move(on_copy));
    co_return outcomes;
}

asio::awaitable<std::vector<RenameOutcome>> batch_strip_noise(Transport& transport,
                                                              std::vector<SongEntry> entries,
                                                              text::StripOptions options,
                                                              BatchProgress on_progress, CopyTaken on_copy,
                                                              BatchStop stop)
{
    auto const total = entries.size();
    auto const stripped = [&options](std::string const& title) {
        // Cut to what the record keeps, as for slugs, so the total, the comparison and the written
        // title all use one form.
        return stored_title(text::strip_noise(title, options));
    };
    ChangeProgress progress(std::move(on_progress), entries, stripped);
    std::vector<RenameOutcome> outcomes;
    outcomes.reserve(total);
    // Follows the order of checks in batch_to_slug: repeat, stop, lost link, unchanged title,
    // write. The two loops have to agree, since ChangeProgress and repeat_of rely on the same
    // rules in both.
    auto const renames = [&](BatchFrees& frees) -> asio::awaitable<void> {
        for (std::size_t i = 0; i < total; ++i) {
            auto const& entry = entries[i];
            if (auto repeat = repeat_of(entries, i, outcomes, kStripSkipText)) {
                outcomes.push_back(std::move(*repeat));
                progress.skipped();
                continue;
            }
            if (stop && stop()) {
                outcomes.push_back(quit_not_tried(entry));
                continue;
            }
            auto new_title = stripped(entry.title);
            // Tested afresh for each entry, so once a write loses the link the later songs are
            // marked without another request to the player.
            if (transport.lost()) {
                outcomes.push_back(not_tried(entry));
                if (new_title != entry.title) progress.changed();
                continue;
            }
            if (new_title == entry.title) {
                outcomes.push_back(skipped(entry, kStripSkipText));
                progress.skipped();
            } else {
                outcomes.push_back(co_await write_entry(transport, entry, std::move(new_title), frees));
                progress.changed();
            }
        }
    };
    co_await run_batch_renames(renames, std::move(on_copy));
    co_return outcomes;
}

}   // namespace sablo::core
