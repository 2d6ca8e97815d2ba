/*
 * Turns a batch's parallel lists into one JSON array, matching songs, failures and notes by index.
 */
#include "commands/song_outcomes.hpp"

#include "commands/item_result.hpp"

namespace sablo::commands {

nlohmann::ordered_json song_outcomes_json(std::span<ListedSongInput const> songs,
                                          std::span<std::optional<std::string> const> failures,
                                          std::span<std::string const> notes)
{
    auto answer = nlohmann::ordered_json::array();
    // `failures` needs an entry for each song, since it is indexed without a bounds check. `notes`
    // may be shorter: with three songs and one note, the second and third get an empty "error"
    // unless they failed.
    for (std::size_t i = 0; i < songs.size(); ++i) {
        nlohmann::ordered_json item;
        item["file_no"] = songs[i].file_no;
        item["mem_unit"] = songs[i].mem_unit;
        item["success"] = !failures[i].has_value();
        item["error"] = failures[i] ? *failures[i] : i < notes.size() ? notes[i] : "";
        // a song done is changed, whatever its note says it left behind
        item["result"] = failures[i] ? item_result(false, *failures[i]) : "changed";
        answer.push_back(std::move(item));
    }
    return answer;
}

}   // namespace sablo::commands
