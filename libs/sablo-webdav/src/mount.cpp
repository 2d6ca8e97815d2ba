/*
 * Mounts the local WebDAV server in the desktop's file manager by running a helper program. A
 * MountPlan carries the command and its message texts; platform_mount_plan picks Finder on macOS
 * and gio elsewhere, and run_mount turns the outcome into a flag and a message.
 */
#include "sablo/webdav/mount.hpp"

#include <sys/wait.h>

#include <system_error>

#include <fmt/format.h>

#include "run_program.hpp"
#include "sablo/text/utf8.hpp"
#include "sablo/webdav/server.hpp"

namespace sablo::webdav {
namespace {

std::string fill(std::string_view pattern, std::string_view value)
{
    // fmt::runtime is needed because the pattern comes from the plan and cannot be checked at
    // compile time.
    return fmt::format(fmt::runtime(pattern), value);
}

}   // namespace

MountPlan finder_mount_plan(std::string_view url)
{
    return {{"osascript", "-e", fmt::format("tell application \"Finder\" to mount volume \"{}\"", url)},
            "已在 Finder 中挂载 WebDAV 卷",
            "执行 osascript 失败: {}",
            "Finder 挂载失败: {}"};
}

MountPlan gio_mount_plan(std::string_view address)
{
    return {{"gio", "mount", fmt::format("dav://{}/", address)},
            "已在文件管理器中挂载 WebDAV 卷",
            "执行 gio 失败: {}",
            "文件管理器挂载失败: {}"};
}

MountPlan platform_mount_plan()
{
    auto const address = fmt::format("127.0.0.1:{}", kDefaultPort);
#ifdef __APPLE__
    return finder_mount_plan(fmt::format("http://{}", address));
#else
    return gio_mount_plan(address);
#endif
}

MountResult run_mount(MountPlan const& plan)
{
    FinishedProgram finished;
    try {
        finished = run_program(plan.argv);
    } catch (std::system_error const& e) {
        return {false, fill(plan.start_failed, e.code().message())};
    }
    // The exit status means something only after a normal exit, so a program ended by a signal
    // counts as refused.
    if (WIFEXITED(finished.wait_status) && WEXITSTATUS(finished.wait_status) == 0)
        return {true, plan.mounted};
    return {false, fill(plan.refused, text::lossy_utf8(finished.standard_error))};
}

MountResult mount_webdav()
{
    return run_mount(platform_mount_plan());
}

}   // namespace sablo::webdav
