#pragma once
#include <string_view>

namespace sablo::commands {

// What one item of a batch did to the player, told apart so the page counts what the player now
// holds changed: "changed", "unchanged" (nothing needed changing), "failed", "not_tried" (its turn
// came after the player left or the application began to quit) or "unknown" (its requests were on the wire
// when the player left). Read from the outcome's success and error text: a success with a note needed no
// change.
std::string_view item_result(bool success, std::string_view error);

}   // namespace sablo::commands
