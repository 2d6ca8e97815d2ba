#pragma once
#include <filesystem>

#include "sablo/sim/player.hpp"

namespace sablo::emu_host {

// Writes what the player stores, unit by unit, as JSON: each record's fields, its raw title and
// its content in hexadecimal, so a test can compare the player's end state byte for byte.
void dump_state(sim::Player const& player, std::filesystem::path const& file);

}   // namespace sablo::emu_host
