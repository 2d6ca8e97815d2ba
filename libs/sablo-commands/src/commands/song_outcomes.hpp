#pragma once
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "sablo/commands/listed_song_input.hpp"

namespace sablo::commands {

// A batch's answer over the songs the page listed: {"file_no", "mem_unit", "success", "error",
// "result"} for each, in the order given; `failures` holds the error text of each song that failed,
// `notes` (where given) what a song done left behind, told in its "error" beside its success.
nlohmann::ordered_json song_outcomes_json(std::span<ListedSongInput const> songs,
                                          std::span<std::optional<std::string> const> failures,
                                          std::span<std::string const> notes = {});

}   // namespace sablo::commands
