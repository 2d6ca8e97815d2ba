#include "configuration.hpp"

namespace sablo::desktop {
namespace {

constexpr std::size_t kIconBytes = kIconSide * kIconSide * kIconPixel.size();

constexpr std::array<std::uint8_t, kIconBytes> make_icon()
{
    std::array<std::uint8_t, kIconBytes> pixels{};
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = kIconPixel[i % kIconPixel.size()];
    return pixels;
}

constexpr auto kIcon = make_icon();

}   // namespace

std::span<std::uint8_t const> icon_rgba()
{
    return kIcon;
}

std::filesystem::path application_data_folder(Platform platform, std::string_view home,
                                              std::string_view xdg_data_home)
{
    std::filesystem::path const home_path(home);
    if (platform == Platform::MacOS) return home_path / "Library" / "Application Support" / kIdentifier;
    // A relative XDG_DATA_HOME is invalid by the XDG rules and falls back to the default.
    std::filesystem::path const xdg(xdg_data_home);
    if (!xdg.empty() && xdg.is_absolute()) return xdg / kIdentifier;
    return home_path / ".local" / "share" / kIdentifier;
}

}   // namespace sablo::desktop
