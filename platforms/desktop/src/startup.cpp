/*
 * Makes the start-up decisions from values passed in as arguments, so they can be tested without
 * changing the environment, and gathers the configuration and embedded files into one context.
 */
#include "startup.hpp"

#include <stdexcept>

#include "asset_table.hpp"
#include "sablo/text/utf8.hpp"

namespace sablo::desktop {

LogSettings log_settings_from(char const* filter, char const* style)
{
    LogSettings settings{"info", style == nullptr ? "auto" : style};
    if (filter != nullptr && text::is_valid_utf8(filter)) settings.filter = filter;
    return settings;
}

bool wants_software_scene(char const* quick_backend, bool has_gpu)
{
    // An empty variable counts as unset here, unlike an empty log filter, which is kept.
    return !has_gpu && (quick_backend == nullptr || *quick_backend == '\0');
}

bool wants_no_gl_integration(char const* gl_integration, bool software_scene)
{
    return software_scene && (gl_integration == nullptr || *gl_integration == '\0');
}

bool has_render_node(std::filesystem::path const& dri_folder)
{
    std::error_code error;
    // The error_code overloads do not throw: a missing or unreadable folder sets the error, the
    // loop ends and the answer is false.
    for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end;
         it.increment(error))
        if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
}

AppContext build_app_context()
{
    if (!find_asset(kMainWindow.page)) throw std::runtime_error("the embedded files hold no window page");
    return {&kMainWindow, kVersion, icon_rgba(), asset_entries().size(), script_hashes()};
}

}   // namespace sablo::desktop
