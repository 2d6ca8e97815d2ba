#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sablo::commands {

// A failure of the sync rules or of a sync run; what() is the text the page receives. Each text is
// written once in sync_error.cpp.
class SyncError : public std::runtime_error {
public:
    static SyncError no_data_folder();
    static SyncError create_folder_failed(std::string_view os_text);
    static SyncError write_failed(std::string_view os_text);
    static SyncError rules_not_a_file(std::string_view path);
    static SyncError no_random_bytes(std::string_view os_text);
    static SyncError rule_not_found();
    static SyncError folder_missing(std::string_view local_path);
    static SyncError folder_not_absolute(std::string_view local_path);
    static SyncError no_such_unit(unsigned mem_unit);
    static SyncError unit_has_rule(unsigned mem_unit);

private:
    explicit SyncError(std::string const& text) : std::runtime_error(text) {}
};

// Why a run deleted no song: what kept its scan of the folder from being complete.
std::string scan_incomplete(std::string_view gap);

// Why a run deleted no song: the folder holds none, as the mount point of a disk that is not
// mounted holds none.
std::string no_song_in_folder(std::string_view local_path);

// Why no file of `names` is uploaded by a run: the player would store each of them as `stored`.
std::string same_stored_name(std::vector<std::string> names, std::string_view stored);

// Why a run's upload is not in its rule's playlist: the rule's number holds nothing, a file that is
// no playlist, or a playlist of another name than the rule's.
std::string no_rule_playlist(std::uint32_t file_no);
std::string not_a_playlist(std::uint32_t file_no);
std::string another_playlist(std::uint32_t file_no, std::string_view found, std::string_view expected);

}   // namespace sablo::commands
