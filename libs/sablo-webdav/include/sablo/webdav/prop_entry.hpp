#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace sablo::webdav {

// What tells one version of a song from another under the same URL: its record's number, size,
// date (0: none) and length, and the share's own mark of the record (RecordStamps).
struct FileStamp {
    std::uint32_t file_no = 0;
    std::uint64_t size = 0;
    std::uint32_t mod_date = 0;
    std::uint32_t time = 0;
    std::uint64_t frees_of_number = 0;   // the share's mark (RecordStamps)
};

// One resource of a PROPFIND answer. Texts are plain, but for the names in an href, written as
// path_segment does; encoding happens only in prop_entry_xml.
struct PropEntry {
    std::string href;
    std::string display_name;
    std::string content_type;
    std::string last_modified;
    std::string etag;   // with its double quotes
    std::uint64_t content_length = 0;
    bool is_collection = false;

    // A folder whose members never change: tagged by its path, dated by the process's date base.
    static PropEntry collection(std::string href, std::string display_name);
    // Tagged and dated as its members were last read (FolderStamps).
    static PropEntry collection(std::string href, std::string display_name, std::string etag,
                                std::string last_modified);
    // Dated by its record where it has a date, else by the process's date base.
    static PropEntry file(std::string href, std::string display_name, FileStamp const& stamp);

    friend bool operator==(PropEntry const&, PropEntry const&) = default;
};

// A song's tag and date, the same in a listing and in the answer of a GET or HEAD.
std::string file_etag(FileStamp const& stamp);
std::string file_last_modified(FileStamp const& stamp);

// The process's date base in seconds since 1970: the wall clock at the first call.
std::uint64_t date_base_seconds();
// The IMF-fixdate of the process's date base: the wall clock at the first call, fixed afterwards.
std::string format_http_date();
// The same text for any count of seconds since 1970.
std::string format_http_date(std::uint64_t seconds);

std::string prop_entry_xml(PropEntry const& entry);
std::string build_multistatus_xml(PropEntry const& own, std::span<PropEntry const> children, bool depth_zero);

}   // namespace sablo::webdav
