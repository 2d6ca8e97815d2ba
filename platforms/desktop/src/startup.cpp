#include "startup.hpp"

#include <stdexcept>

#include "asset_table.hpp"

namespace sablo::desktop {

bool is_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
        } else
            return false;
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto const c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not Unicode text.
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

LogSettings log_settings_from(char const* filter, char const* style)
{
    LogSettings settings{"info", style == nullptr ? "auto" : style};
    if (filter != nullptr && is_utf8(filter)) settings.filter = filter;
    return settings;
}

AppContext build_app_context()
{
    if (!find_asset(kMainWindow.page)) throw std::runtime_error("the embedded files hold no window page");
    return {&kMainWindow, kVersion, icon_rgba(), asset_entries().size()};
}

}   // namespace sablo::desktop
