#include "commands/song_entries.hpp"

namespace sablo::commands {

std::string display_title(core::RioFile const& record)
{
    if (!record.title.empty()) return record.title;
    std::string_view name = record.name;
    if (auto const slash = name.find_last_of("\\/"); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if (auto const dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

std::vector<core::SongEntry> song_entries(std::vector<core::RioFile> const& records, core::MemUnit mem_unit)
{
    std::vector<core::SongEntry> entries;
    for (auto const& record : records)
        if (record.type == core::kTypeMpg3)
            entries.push_back({record.file_no, mem_unit, display_title(record)});
    return entries;
}

std::vector<core::SongEntry> to_entries(std::vector<RenameItemInput> const& items)
{
    std::vector<core::SongEntry> entries;
    entries.reserve(items.size());
    for (auto const& item : items)
        entries.push_back({item.file_no, item.mem_unit, item.title});
    return entries;
}

}   // namespace sablo::commands
