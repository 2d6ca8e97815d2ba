#pragma once
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/rename_preview.hpp"

namespace sablo::commands {

// The outcome's text for a song an encoding repair has nothing to change in.
inline constexpr std::string_view kRepairSkipText = "无需修复";

// {"file_no", "mem_unit", "original", "new_title", "changed"}, in this order.
nlohmann::ordered_json previews_json(std::vector<core::RenamePreview> const& previews);

// {"file_no", "mem_unit", "success", "original", "new_title", "error", "result"}, in this order;
// "result" as item_result tells it.
nlohmann::ordered_json outcome_json(core::RenameOutcome const& outcome);
nlohmann::ordered_json outcomes_json(std::vector<core::RenameOutcome> const& outcomes);

}   // namespace sablo::commands
