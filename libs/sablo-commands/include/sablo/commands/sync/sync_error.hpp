#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace sablo::commands {

// A failure of the sync rules or of a sync run; what() is the text the page receives. Each text is
// written once in sync_error.cpp.
class SyncError : public std::runtime_error {
public:
    static SyncError no_data_folder();
    static SyncError create_folder_failed(std::string_view os_text);
    static SyncError write_failed(std::string_view os_text);
    static SyncError no_random_bytes(std::string_view os_text);
    static SyncError rule_not_found();
    static SyncError folder_missing(std::string_view local_path);

private:
    explicit SyncError(std::string const& text) : std::runtime_error(text) {}
};

}   // namespace sablo::commands
