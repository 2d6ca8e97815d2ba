#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace sablo::webdav {

// How the platform's file manager is asked to mount the share, and the texts of the outcome.
struct MountPlan {
    std::vector<std::string> argv;   // argv[0] is found on PATH
    std::string mounted;             // exit code 0
    std::string start_failed;        // "{}": the system's error text
    std::string refused;             // "{}": the program's standard error, lossy UTF-8
};

// macOS: osascript asks Finder. `url` is "http://127.0.0.1:8765".
MountPlan finder_mount_plan(std::string_view url);
// Linux: gio mounts dav://127.0.0.1:8765/. `address` is "127.0.0.1:8765".
MountPlan gio_mount_plan(std::string_view address);
// The plan of the platform this runs on, for the share's fixed address.
MountPlan platform_mount_plan();

struct MountResult {
    bool ok = false;
    std::string text;
};

// Runs the plan's program without a shell and waits for it; blocks the calling thread.
MountResult run_mount(MountPlan const& plan);
MountResult mount_webdav();

}   // namespace sablo::webdav
