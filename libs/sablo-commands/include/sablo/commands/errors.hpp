#pragma once
#include <string>
#include <string_view>

#include "sablo/core/device_slot.hpp"
#include "sablo/core/error.hpp"

namespace sablo::commands {

inline constexpr std::string_view kNotConnected = core::kNotConnected;

// A device error as the page reads it: its display text.
std::string err_string(core::SabloError const& error);

// The failure of a command that needs the player while none is open.
core::SabloError not_connected();

}   // namespace sablo::commands
