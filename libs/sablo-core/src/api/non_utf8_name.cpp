/*
 * Follows the path from its root while its parts exist, then searches the folder where it first
 * breaks off for a name whose lossy UTF-8 form equals the missing part.
 */
#include "api/non_utf8_name.hpp"

#include <string_view>
#include <system_error>

#include "sablo/text/utf8.hpp"

namespace sablo::core {

bool names_a_non_utf8_file(std::filesystem::path const& path)
{
    namespace fs = std::filesystem;
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    // Without U+FFFD in the path no byte was replaced, so no folder is touched.
    if (path.native().find(kReplacement) == std::string::npos) return false;
    fs::path folder = path.root_path();
    for (auto const& part : path.relative_path()) {
        auto next = folder / part;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(next, ec))) {
            folder = std::move(next);
            continue;
        }
        // the first part that is not there: is it a name of this folder with its bytes replaced?
        if (part.native().find(kReplacement) == std::string::npos) return false;
        // An empty folder means a relative path broke off at its first part; a folder that cannot
        // be listed sets ec and gives false.
        fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
        for (fs::directory_iterator const end; !ec && it != end; it.increment(ec)) {
            auto const name = it->path().filename().native();
            if (!text::is_valid_utf8(name) && text::lossy_utf8(name) == part.native()) return true;
        }
        return false;
    }
    return false;
}

}   // namespace sablo::core
