/*
 * Sorts a batch item's success flag and error text into one of five fixed words.
 */
#include "commands/item_result.hpp"

#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/device_slot.hpp"

namespace sablo::commands {

std::string_view item_result(bool success, std::string_view error)
{
    if (success) return error.empty() ? "changed" : "unchanged";
    // Texts are compared whole, so a constant with anything added around it falls through to
    // "failed".
    if (error == core::kNotConnected || error == core::kQuitNotTried) return "not_tried";
    if (error == core::kOutcomeUnknown) return "unknown";
    return "failed";
}

}   // namespace sablo::commands
