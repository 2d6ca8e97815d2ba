/*
 * Pins the built-in configuration to literal values and checks the start-up decisions that depend
 * on it or on the environment. A change to a window, tray or identity constant therefore has to be
 * made here as well. The start-up functions are called with plain arguments, so no test alters the
 * process's environment. The render-node test is the one that touches the disk, in a temporary
 * folder of its own.
 */
#include "configuration.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sablo/commands/app_data_folder.hpp"
#include "startup.hpp"

namespace sablo::desktop {
namespace {

TEST(Configuration, TheWindowMain)
{
    EXPECT_EQ(kMainWindow.label, "main");
    EXPECT_EQ(kMainWindow.page, "/index.html");
    EXPECT_EQ(kMainWindow.title, "sablo - Diamond Rio S-Series Manager");
    EXPECT_EQ(kMainWindow.inner_size, (Size{1024, 720}));
    EXPECT_EQ(kMainWindow.minimum_inner_size, (Size{640, 480}));
    EXPECT_FALSE(kMainWindow.decorations);
    EXPECT_TRUE(kMainWindow.transparent);
    EXPECT_TRUE(kMainWindow.resizable);
    EXPECT_TRUE(kMainWindow.visible);
    EXPECT_TRUE(kMainWindow.file_drop);
}

TEST(Configuration, IdentityAndTray)
{
    EXPECT_EQ(kProductName, "sablo-desktop");
    EXPECT_EQ(kVersion, "0.1.0");
    EXPECT_EQ(kIdentifier, "c.sablo.desktop");
    EXPECT_EQ(kAppOrigin, "sablo://localhost");
    EXPECT_EQ(kTrayId, "main");
    EXPECT_EQ(kTrayTooltip, "sablo - 未连接设备");
    // ASSERT, not EXPECT, because the lines below index the menu and must not run when it has
    // fewer than two items.
    ASSERT_EQ(kTrayMenu.size(), 2u);
    EXPECT_EQ(kTrayMenu[0].id, "show");
    EXPECT_EQ(kTrayMenu[0].text, "显示窗口");
    EXPECT_EQ(kTrayMenu[1].id, "quit");
    EXPECT_EQ(kTrayMenu[1].text, "断开并退出");
    EXPECT_EQ(kExitOk, 0);
    EXPECT_EQ(kExitFatal, 101);
}

TEST(Configuration, TheIconIsOpaqueRioBlue)
{
    auto const icon = icon_rgba();
    // 32 × 32 pixels of 4 bytes make 4096. The loop reads up to i + 3, so the size has to be
    // settled first.
    ASSERT_EQ(icon.size(), 4096u);
    // Steps pixel by pixel through red, green, blue and alpha: i = 8 is pixel 2, whose alpha is
    // byte 11. ASSERT stops at the first wrong pixel instead of reporting up to 1024 of them.
    for (std::size_t i = 0; i < icon.size(); i += 4) {
        ASSERT_EQ(icon[i], 0x00) << "pixel " << i / 4;
        ASSERT_EQ(icon[i + 1], 0x66) << "pixel " << i / 4;
        ASSERT_EQ(icon[i + 2], 0xCC) << "pixel " << i / 4;
        ASSERT_EQ(icon[i + 3], 0xFF) << "pixel " << i / 4;
    }
}

TEST(Configuration, TheBackEndNamesTheSameDataFolder)
{
    // The command layer and the shell each have a constant for the identifier; changing one
    // without the other fails here.
    EXPECT_EQ(commands::kAppIdentifier, kIdentifier);
}

TEST(StartUp, LogSettingsFromTheEnvironment)
{
    struct Case {
        char const* filter;
        char const* style;
        std::string expected_filter;
        std::string expected_style;
    };
    // The "info\xff" row alone could not tell a fall-back from a cut at the bad byte, as both give
    // "info"; the overlong row, with no valid text before the bad bytes, settles it. The last row
    // shows that valid multi-byte UTF-8 is kept. The styles "ALWAYS" and "x" come back unchanged,
    // since the style is not checked at this stage.
    for (auto const& c : std::vector<Case>{
             {nullptr, nullptr, "info", "auto"},
             {"", "never", "", "never"},   // set but empty is the filter, not a fall-back
             {"debug,sablo_webdav=trace", "always", "debug,sablo_webdav=trace", "always"},
             {"info\xff", "ALWAYS", "info", "ALWAYS"},   // not UTF-8: the default
             {"\xc0\xaf", "auto", "info", "auto"},       // an overlong form is not UTF-8 either
             {"sablo_core=warn,\xe5\x86\x99=info", "x", "sablo_core=warn,\xe5\x86\x99=info", "x"},
         }) {
        SCOPED_TRACE(c.expected_filter);
        auto const settings = log_settings_from(c.filter, c.style);
        EXPECT_EQ(settings.filter, c.expected_filter);
        EXPECT_EQ(settings.style, c.expected_style);
    }
}

// A null pointer stands for an unset variable and must act like an empty one. With a GPU the
// answer is no even when nothing was chosen.
TEST(StartUp, SoftwareSceneOnlyWithoutAGpuAndWithoutAChosenBackend)
{
    EXPECT_TRUE(wants_software_scene(nullptr, false));
    EXPECT_TRUE(wants_software_scene("", false));
    EXPECT_FALSE(wants_software_scene("rhi", false));
    EXPECT_FALSE(wants_software_scene(nullptr, true));
}

TEST(StartUp, NoOpenGlIntegrationOnlyForTheSoftwareSceneAndWithoutAChosenOne)
{
    struct Case {
        char const* gl_integration;
        bool software_scene;
        bool wanted;
    };
    // The rows with software_scene false show that an unset or empty integration is not enough by
    // itself to turn OpenGL off.
    for (auto const& c : {Case{nullptr, true, true}, Case{"", true, true}, Case{"xcb_egl", true, false},
                          Case{nullptr, false, false}, Case{"", false, false}})
        EXPECT_EQ(wants_no_gl_integration(c.gl_integration, c.software_scene), c.wanted)
            << (c.gl_integration ? c.gl_integration : "(unset)") << " software " << c.software_scene;
}

TEST(StartUp, ARenderNodeMeansAGpu)
{
    auto const folder =
        std::filesystem::temp_directory_path() / ("sablo-dri-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    // Relies on remove_all just above: a folder left by an earlier run could already hold a render
    // node.
    EXPECT_FALSE(has_render_node(folder));   // no such folder
    std::filesystem::create_directories(folder);
    // Empty ordinary files are enough, because has_render_node looks at names and not at the kind
    // of file.
    std::ofstream{folder / "card0"}.close();
    EXPECT_FALSE(has_render_node(folder));   // a display node alone is not counted
    std::ofstream{folder / "renderD128"}.close();
    EXPECT_TRUE(has_render_node(folder));
    std::filesystem::remove_all(folder);
}

TEST(StartUp, TheContextCarriesTheWindowAndItsPage)
{
    // build_app_context throws when the window's page is not embedded, so reaching the checks
    // already shows that the page was found.
    auto const context = build_app_context();
    EXPECT_EQ(context.window, &kMainWindow);
    EXPECT_EQ(context.version, "0.1.0");
    EXPECT_EQ(context.icon_rgba.size(), 4096u);
    EXPECT_GE(context.asset_count, 2u);
}

}   // namespace
}   // namespace sablo::desktop
