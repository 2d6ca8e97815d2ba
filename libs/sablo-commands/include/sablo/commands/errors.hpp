#pragma once
#include <string>
#include <string_view>

#include "sablo/core/error.hpp"

namespace sablo::commands {

inline constexpr std::string_view kNotConnected = "设备未连接";

// A device error as the page reads it: its display text.
std::string err_string(core::SabloError const& error);

// The failure of a command that needs the player while none is open.
core::SabloError not_connected();

}   // namespace sablo::commands
