#pragma once
#include <span>
#include <string>
#include <string_view>

#include "configuration.hpp"

// The parts of start-up that need no window system.
namespace sablo::desktop {

struct LogSettings {
    std::string filter;
    std::string style;
};

// From the two variables' values (null when unset). A filter that is unset or not UTF-8 is
// "info"; a set but empty one stays empty. The style is passed on as is: only the exact texts
// "always" and "never" mean anything.
LogSettings log_settings_from(char const* filter, char const* style);

// The built-in configuration together with the embedded files, handed to the window system.
struct AppContext {
    WindowConfig const* window;
    std::string_view version;
    std::span<std::uint8_t const> icon_rgba;
    std::size_t asset_count;
};

// Throws when the embedded files cannot serve the window's page.
AppContext build_app_context();

}   // namespace sablo::desktop
