#pragma once
#include <string>
#include <string_view>

#include "sablo/commands/args.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/protocol/requests.hpp"

// The command layer's own texts, each written once in errors.cpp.
namespace sablo::commands {

inline constexpr std::string_view kNotConnected = core::kNotConnected;

// A device error as the page reads it: its display text.
std::string err_string(core::SabloError const& error);

// The failure of a command that needs the player while none is open.
core::SabloError not_connected();

// A downloaded song could not be saved; `os_text` says why.
core::SabloError save_failed(std::string_view os_text);

// Why a save refused `path`: a pipe, a device, a folder or a broken link is never replaced.
std::string not_a_regular_file(std::string_view path);

// The answer to a name that is no command, or one whose subsystem is not built.
std::string unknown_command(std::string_view name);

// A command whose shared state the shell has not registered: the framework's argument error.
ArgumentError state_not_managed(std::string_view command, std::string_view field);

// The audio thread has ended, so no message reaches it any more.
core::SabloError audio_thread_closed();

ArgumentError missing_argument(std::string_view command, std::string_view key);
ArgumentError invalid_argument(std::string_view command, std::string_view key, std::string_view problem);

// One unit of an all-songs walk could not be listed.
std::string listing_failed(core::MemUnit mem_unit, core::SabloError const& error);

}   // namespace sablo::commands
