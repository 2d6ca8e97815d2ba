#include "sablo/commands/sync/rule_safety.hpp"

#include <algorithm>
#include <filesystem>

#include "sablo/commands/sync/sync_error.hpp"

namespace sablo::commands {

void refuse_unsafe_rule(SyncRule const& rule, std::span<SyncRule const> rules)
{
    if (!std::filesystem::path(rule.local_path).is_absolute())
        throw SyncError::folder_not_absolute(rule.local_path);
    if (rule.mem_unit > 1) throw SyncError::no_such_unit(rule.mem_unit);
    // an older file may hold two rules for a unit: neither runs while the other is there
    auto const other_for_unit = [&rule](SyncRule const& other) {
        return &other != &rule && other.mem_unit == rule.mem_unit;
    };
    if (std::any_of(rules.begin(), rules.end(), other_for_unit))
        throw SyncError::unit_has_rule(rule.mem_unit);
}

}   // namespace sablo::commands
