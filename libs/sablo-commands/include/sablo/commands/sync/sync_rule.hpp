#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sablo/core/protocol/requests.hpp"

namespace sablo::commands {

// One sync rule: a local folder mirrored onto a memory unit, and optionally a playlist there.
// The members are in the order of the keys in the rules file and in the command answers.
struct SyncRule {
    std::string id;   // random version-4 UUID, lower case
    std::string local_path;
    core::MemUnit mem_unit = 0;
    std::optional<std::uint32_t> playlist_file_no{};
    std::optional<std::uint64_t> last_sync_at{};   // seconds since 1970 of the last completed run
    // The name of the playlist the rule was made for: another playlist given its number later is not
    // it. Rules written before the name was kept have none until their next run finds the playlist.
    std::optional<std::string> playlist_name{};

    friend bool operator==(SyncRule const&, SyncRule const&) = default;
};

// The rules file's text: "[]" when empty, else one key a line with two-space indentation and no
// line end after the closing bracket. "playlist_name" comes last, and only in a rule that has one.
std::string rules_file_text(std::vector<SyncRule> const& rules);

// Reads the rules file's text by strict JSON rules; each rule an object or a five-element array.
// Any fault anywhere gives none, never a part of the list. A "playlist_name" that is no string is
// skipped like any key the reader does not know.
std::optional<std::vector<SyncRule>> parse_rules_file(std::string_view text);

}   // namespace sablo::commands
