#include "commands/song_outcomes.hpp"

#include "commands/item_result.hpp"

namespace sablo::commands {

nlohmann::ordered_json song_outcomes_json(std::span<ListedSongInput const> songs,
                                          std::span<std::optional<std::string> const> failures)
{
    auto answer = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < songs.size(); ++i) {
        nlohmann::ordered_json item;
        item["file_no"] = songs[i].file_no;
        item["mem_unit"] = songs[i].mem_unit;
        item["success"] = !failures[i].has_value();
        item["error"] = failures[i].value_or("");
        item["result"] = item_result(!failures[i], item["error"].get<std::string>());
        answer.push_back(std::move(item));
    }
    return answer;
}

}   // namespace sablo::commands
