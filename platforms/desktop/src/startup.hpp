#pragma once
#include <filesystem>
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

// Without a GPU every frame is drawn by the CPU; Qt Quick's software renderer draws the window
// for a fraction of what emulated OpenGL costs. A backend chosen in the environment is kept.
bool wants_software_scene(char const* quick_backend, bool has_gpu);

// With the software renderer nothing in the window draws with OpenGL: without Qt's OpenGL
// integration the emulated OpenGL libraries are never loaded. An integration chosen in the
// environment is kept.
bool wants_no_gl_integration(char const* gl_integration, bool software_scene);

// Whether the folder of direct-rendering devices holds a render node.
bool has_render_node(std::filesystem::path const& dri_folder);

// The built-in configuration together with the embedded files, handed to the window system.
struct AppContext {
    WindowConfig const* window;
    std::string_view version;
    std::span<std::uint8_t const> icon_rgba;
    std::size_t asset_count;
    std::span<std::string_view const> script_hashes;
};

// Throws when the embedded files cannot serve the window's page.
AppContext build_app_context();

}   // namespace sablo::desktop
