/*
 * Works out the folder where the application keeps its data, from the environment and, when HOME
 * gives nothing, from the user database. The overload without arguments gathers the inputs and
 * hands them to the other, which only joins paths and looks at nothing on disk. Without a usable
 * base folder the answer is nullopt.
 */
#include "sablo/commands/app_data_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace sablo::commands {

std::filesystem::path application_data_folder(Platform platform, std::string_view home,
                                              std::string_view xdg_data_home)
{
    std::filesystem::path const home_path(home);
    if (platform == Platform::MacOS) return home_path / "Library" / "Application Support" / kAppIdentifier;
    // A relative XDG_DATA_HOME is invalid by the XDG rules and falls back to the default.
    std::filesystem::path const xdg(xdg_data_home);
    if (!xdg.empty() && xdg.is_absolute()) return xdg / kAppIdentifier;
    return home_path / ".local" / "share" / kAppIdentifier;
}

std::optional<std::filesystem::path> home_folder()
{
    if (auto const* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    // sysconf gives -1 when the system names no size; the fallback then keeps the buffer from
    // being empty.
    long const suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
    // pw_dir points into the local buffer, so the path must copy it before returning.
    return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> application_data_folder()
{
    auto const* xdg = std::getenv("XDG_DATA_HOME");
    auto const home = home_folder();
    std::string_view const xdg_text = xdg ? xdg : "";
    // XDG_DATA_HOME alone is enough on Linux when it is absolute.
    bool const xdg_enough = current_platform() == Platform::Linux && !xdg_text.empty() &&
                            std::filesystem::path(xdg_text).is_absolute();
    if (!home && !xdg_enough) return std::nullopt;
    // An empty home gets here only with an absolute XDG_DATA_HOME on Linux, where home is not
    // used.
    return application_data_folder(current_platform(), home ? home->native() : std::string(), xdg_text);
}

}   // namespace sablo::commands
