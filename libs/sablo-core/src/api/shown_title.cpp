/*
 * Gives a record's title or, when that is empty, its name without folders and extension.
 */
#include "sablo/core/api/shown_title.hpp"

#include <string_view>

namespace sablo::core {

std::string shown_title(RioFile const& record)
{
    if (!record.title.empty()) return record.title;
    std::string_view name = record.name;
    if (auto const slash = name.find_last_of("\\/"); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    // Cut after the folders, so "a.b\song" gives "song", not "a".
    if (auto const dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

}   // namespace sablo::core
