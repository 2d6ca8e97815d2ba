/*
 * Builds the JSON answers for rename previews and outcomes; ordered_json keeps insertion order, so
 * the order of the assignments is the order of the fields.
 */
#include "commands/rename_answers.hpp"

#include "commands/item_result.hpp"

namespace sablo::commands {

using nlohmann::ordered_json;

ordered_json previews_json(std::vector<core::RenamePreview> const& previews)
{
    // Made an array up front, so no previews gives [] and not null.
    auto answer = ordered_json::array();
    for (auto const& preview : previews) {
        ordered_json item;
        item["file_no"] = preview.file_no;
        item["mem_unit"] = preview.mem_unit;
        item["original"] = preview.original;
        item["new_title"] = preview.new_title;
        item["changed"] = preview.changed;
        answer.push_back(std::move(item));
    }
    return answer;
}

ordered_json outcome_json(core::RenameOutcome const& outcome)
{
    ordered_json item;
    item["file_no"] = outcome.file_no;
    item["mem_unit"] = outcome.mem_unit;
    item["success"] = outcome.success;
    item["original"] = outcome.original;
    item["new_title"] = outcome.new_title;
    item["error"] = outcome.error;
    // Takes both values because error can hold text on success: a song with nothing to repair has
    // success true and error "无需修复".
    item["result"] = item_result(outcome.success, outcome.error);
    return item;
}

ordered_json outcomes_json(std::vector<core::RenameOutcome> const& outcomes)
{
    auto answer = ordered_json::array();
    for (auto const& outcome : outcomes)
        answer.push_back(outcome_json(outcome));
    return answer;
}

}   // namespace sablo::commands
