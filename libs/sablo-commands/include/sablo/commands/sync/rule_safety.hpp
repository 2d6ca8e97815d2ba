#pragma once
#include <span>

#include "sablo/commands/sync/sync_rule.hpp"

namespace sablo::commands {

// A run deletes every song of its unit that its folder lacks. A folder read against whatever the
// working folder is, a unit the player does not have, or a unit that another rule mirrors from
// another folder would each delete songs the user keeps. Throws SyncError with the refusal's text
// for the first of these that `rule` shows; `rules` are the file's rules, `rule` among them or not.
void refuse_unsafe_rule(SyncRule const& rule, std::span<SyncRule const> rules);

}   // namespace sablo::commands
