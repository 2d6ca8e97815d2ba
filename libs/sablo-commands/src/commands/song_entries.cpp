/*
 * Prepares what the batch renames work on and report. A scan's records and the page's chosen items
 * both become the same entry type, and a unit whose listing failed becomes a single failed
 * outcome.
 */
#include "commands/song_entries.hpp"

#include "sablo/commands/errors.hpp"
#include "sablo/core/device_slot.hpp"

namespace sablo::commands {

std::vector<core::SongEntry> song_entries(std::vector<core::RioFile> const& records, core::MemUnit mem_unit)
{
    std::vector<core::SongEntry> entries;
    for (auto const& record : records)
        if (record.type == core::kTypeMpg3)
            entries.push_back({record.file_no, mem_unit, core::shown_title(record)});
    return entries;
}

core::RenameOutcome unit_not_listed(core::Transport const& transport, core::MemUnit mem_unit,
                                    core::SabloError const& error)
{
    auto text = transport.lost() ? std::string(core::kNotConnected) : listing_failed(mem_unit, error);
    // No single song is meant, so the number is 0 and both titles stay empty; only the unit and
    // the text tell what happened.
    return {0, mem_unit, false, "", "", std::move(text)};
}

std::vector<core::SongEntry> to_entries(std::vector<RenameItemInput> const& items)
{
    std::vector<core::SongEntry> entries;
    entries.reserve(items.size());
    for (auto const& item : items)
        entries.push_back({item.file_no, item.mem_unit, item.title, true});
    return entries;
}

}   // namespace sablo::commands
