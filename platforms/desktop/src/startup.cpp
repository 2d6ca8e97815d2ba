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

AppContext build_app_context()
{
    if (!find_asset(kMainWindow.page)) throw std::runtime_error("the embedded files hold no window page");
    return {&kMainWindow, kVersion, icon_rgba(), asset_entries().size()};
}

}   // namespace sablo::desktop
