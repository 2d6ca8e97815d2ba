#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

// Where the application keeps its files (the web view's storage, the sync rules): one rule for the
// shell and the back end, so both always agree on the folder.
namespace sablo::commands {

inline constexpr std::string_view kAppIdentifier = "c.sablo.desktop";

enum class Platform { MacOS, Linux };
constexpr Platform current_platform()
{
#if defined(__APPLE__)
    return Platform::MacOS;
#else
    return Platform::Linux;
#endif
}

// home and xdg_data_home as the environment gives them (either may be empty).
std::filesystem::path application_data_folder(Platform platform, std::string_view home,
                                              std::string_view xdg_data_home);

// The user's home folder: HOME when set and not empty, else the user database's entry; none when
// both are empty.
std::optional<std::filesystem::path> home_folder();

// The folder of this process's user on this platform; none without a home folder.
std::optional<std::filesystem::path> application_data_folder();

}   // namespace sablo::commands
