#include "configuration.hpp"

namespace sablo::desktop {
namespace {

constexpr std::size_t kIconBytes = std::size_t{kIconSide} * kIconSide * kIconPixel.size();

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

}   // namespace sablo::desktop
