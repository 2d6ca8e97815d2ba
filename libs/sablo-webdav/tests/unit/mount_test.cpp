/*
 * Checks the command lines and messages of the two mount plans, then runs them against small shell
 * scripts. The plan supplies the arguments and texts, and run_mount turns the program's exit and
 * standard error into a success flag and a message.
 */
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "sablo/webdav/mount.hpp"

namespace sablo::webdav {
namespace {

using ::testing::ElementsAre;

// The address stays inside a single argument in both plans. The {} in the failure texts is kept
// here and is filled with the reason when the plan is run.
TEST(MountPlan, BuildsBothArgumentVectorsAndTheirTexts)
{
    auto const finder = finder_mount_plan("http://127.0.0.1:8765");
    EXPECT_THAT(finder.argv,
                ElementsAre("osascript", "-e",
                            "tell application \"Finder\" to mount volume \"http://127.0.0.1:8765\""));
    EXPECT_EQ(finder.mounted, "已在 Finder 中挂载 WebDAV 卷");
    EXPECT_EQ(finder.start_failed, "执行 osascript 失败: {}");
    EXPECT_EQ(finder.refused, "Finder 挂载失败: {}");

    auto const gio = gio_mount_plan("127.0.0.1:8765");
    EXPECT_THAT(gio.argv, ElementsAre("gio", "mount", "dav://127.0.0.1:8765/"));
    EXPECT_EQ(gio.mounted, "已在文件管理器中挂载 WebDAV 卷");
    EXPECT_EQ(gio.start_failed, "执行 gio 失败: {}");
    EXPECT_EQ(gio.refused, "文件管理器挂载失败: {}");
#ifndef __APPLE__
    EXPECT_EQ(platform_mount_plan().argv, gio.argv);
#endif
}

// Stub programs first on PATH stand in for osascript and gio.
class MountRun : public ::testing::Test {
protected:
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("sablo-mount-" + std::to_string(::getpid()));
    // Taken before SetUp changes PATH; the check is needed because a std::string can't be built
    // from a null pointer.
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    void SetUp() override
    {
        // The folder goes in front of the old PATH, which stays because the first stub itself
        // calls dirname.
        std::filesystem::create_directories(folder);
        ::setenv("PATH", (folder.string() + ":" + saved_path).c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", saved_path.c_str(), 1);
        std::filesystem::remove_all(folder);
    }
    void stub(std::string const& name, std::string const& script)
    {
        auto const path = folder / name;
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is made executable and run.
        std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
};

TEST_F(MountRun, OutcomesFollowTheExitAndStandardError)
{
    struct Case {
        std::string script;
        bool ok;
        std::string gio_text;
        std::string finder_text;
    };
    // On exit 0 standard error is ignored. On failure it follows the message as it came, newline
    // included, except that the invalid byte 0377 becomes U+FFFD. Death by a signal counts as a
    // failure too.
    std::vector<Case> const cases = {
        {"echo \"$@\" > \"$(dirname \"$0\")/args\"; echo ignored >&2; exit 0", true,
         "已在文件管理器中挂载 WebDAV 卷", "已在 Finder 中挂载 WebDAV 卷"},
        {"echo 'no such volume' >&2; exit 1", false, "文件管理器挂载失败: no such volume\n",
         "Finder 挂载失败: no such volume\n"},
        {"printf 'bad \\377 byte' >&2; kill -9 $$", false, "文件管理器挂载失败: bad \uFFFD byte",
         "Finder 挂载失败: bad \uFFFD byte"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.script);
        stub("gio", c.script);
        stub("osascript", c.script);
        auto const gio = run_mount(gio_mount_plan("127.0.0.1:8765"));
        EXPECT_EQ(gio.ok, c.ok);
        EXPECT_EQ(gio.text, c.gio_text);
        // Only the succeeding script writes args. It has to be read before the Finder run, whose
        // stub writes to the same file.
        if (c.ok) {
            std::ifstream args(folder / "args");
            std::string line;
            std::getline(args, line);
            EXPECT_EQ(line, "mount dav://127.0.0.1:8765/");
        }
        auto const finder = run_mount(finder_mount_plan("http://127.0.0.1:8765"));
        EXPECT_EQ(finder.ok, c.ok);
        EXPECT_EQ(finder.text, c.finder_text);
    }
}

// PATH holds nothing but the empty test folder, so neither program can be found and the system's
// own error text fills the message.
TEST_F(MountRun, AMissingProgramIsAStartFailure)
{
    ::setenv("PATH", folder.c_str(), 1);
    auto const gio = run_mount(gio_mount_plan("127.0.0.1:8765"));
    EXPECT_FALSE(gio.ok);
    EXPECT_EQ(gio.text, "执行 gio 失败: No such file or directory");
    auto const finder = run_mount(finder_mount_plan("http://127.0.0.1:8765"));
    EXPECT_EQ(finder.text, "执行 osascript 失败: No such file or directory");
}

}   // namespace
}   // namespace sablo::webdav
