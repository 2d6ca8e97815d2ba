#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// The application's built-in configuration: every value is a constant of the executable.
namespace sablo::desktop {

inline constexpr std::string_view kProductName = "sablo-desktop";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "c.sablo.desktop";

struct Size {
    int width;
    int height;
    friend constexpr bool operator==(Size, Size) = default;
};

// The one window. Frameless and transparent: the page draws its own title bar and corners.
struct WindowConfig {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    Size inner_size;
    Size minimum_inner_size;
    bool resizable;
    bool decorations;
    bool transparent;
    bool visible;
    bool focused;
    bool file_drop;
};

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .page = "/index.html",
    .title = "sablo - Diamond Rio S-Series Manager",
    .inner_size = {1024, 720},
    .minimum_inner_size = {640, 480},
    .resizable = true,
    .decorations = false,
    .transparent = true,
    .visible = true,
    .focused = true,
    .file_drop = true,
};

// The page is served on its own secure scheme so module scripts and lazy imports are same-origin.
inline constexpr std::string_view kAppScheme = "sablo";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "sablo://localhost";

// Tray icon "main" and its menu.
inline constexpr std::string_view kTrayId = "main";
inline constexpr std::string_view kTrayTooltip = "sablo - 未连接设备";
struct TrayMenuItem {
    std::string_view id;
    std::string_view text;
};
inline constexpr std::array<TrayMenuItem, 2> kTrayMenu{{
    {"show", "显示窗口"},
    {"quit", "断开并退出"},
}};

// Default window icon: 32×32 RGBA, every pixel opaque #0066CC. The tray shows it.
inline constexpr int kIconSide = 32;
inline constexpr std::array<std::uint8_t, 4> kIconPixel{0x00, 0x66, 0xCC, 0xFF};
std::span<std::uint8_t const> icon_rgba();

// Exit codes: 0 for every requested exit, 101 for a failed start.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFatal = 101;

}   // namespace sablo::desktop
