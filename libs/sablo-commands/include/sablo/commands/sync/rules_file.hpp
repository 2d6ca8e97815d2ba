#pragma once
#include <filesystem>
#include <functional>
#include <vector>

#include "sablo/commands/sync/sync_error.hpp"
#include "sablo/commands/sync/sync_rule.hpp"

// The rules file "sablo/sync_rules.json" in the application data folder. Every user reads the
// whole list, changes it and writes it all back; nothing is cached between calls.
namespace sablo::commands {

// Loads the rules, lets `change` alter them and saves them, holding from the load to the save a
// lock that this process's threads and every other process on the data folder honour: no change
// answered by one of them is undone by another's save. Blocks while another holds the lock: call
// on the blocking pool. Throws what `change` throws (nothing is saved then), or SyncError as
// save_rules does.
void change_rules(std::function<void(std::vector<SyncRule>&)> const& change);

// Looks at nothing on disk. Throws SyncError "获取配置目录失败: unknown path" without a home folder.
std::filesystem::path sync_rules_path();

// A missing, unreadable or malformed file reads as no rules. A path that is not a regular file (a
// pipe, a folder, a device) is never read: throws SyncError "读取配置失败: 不是普通文件: <path>".
std::vector<SyncRule> load_rules();

// Replaces the file through a temporary file in the same folder, so a crash leaves the old or the
// new list, never a part; a link is followed to the file it names. A file there that cannot be
// read as rules is first kept aside as "sync_rules.json.bad-<epoch seconds>". Throws SyncError
// with the page's text.
void save_rules(std::vector<SyncRule> const& rules);

}   // namespace sablo::commands
