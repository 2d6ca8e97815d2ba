#pragma once
#include <string>
#include <vector>

#include "sablo/commands/device_state.hpp"
#include "sablo/commands/sync/local_scan.hpp"
#include "sablo/core/asio.hpp"

namespace sablo::commands {

// What one run did, in the keys' order of its answer; names within a list come in no set order.
struct SyncResult {
    std::vector<std::string> added;     // local file names uploaded
    std::vector<std::string> deleted;   // device song names deleted
    std::vector<std::string> skipped;   // local file names already on the unit
    std::vector<std::string> errors;    // one text per failed item
    // names whose turn never came: the player left or the application began to quit
    std::vector<std::string> not_tried;
    // names whose requests were on the wire when the player left: done or not, only a listing tells
    std::vector<std::string> unknown;

    friend bool operator==(SyncResult const&, SyncResult const&) = default;
};

// Makes the rule's memory unit mirror its folder's MP3 files: deletes the songs no local file
// names, in a second look at the folder as well; uploads the files no song names and leaves every
// song of the folder in the rule's playlist. Only a run that had every item tried stamps the rule's
// last_sync_at: once the player leaves, the items after the one under way are not tried. The device
// slot is held per listing and per item, never between. Throws SyncError or SabloError with the
// page's text when the whole run fails.
// Tests hand in a lister that fails where they want.
asio::awaitable<SyncResult> run_sync_body(DeviceState state, std::string rule_id,
                                          FolderLister lister = list_folder);

}   // namespace sablo::commands
