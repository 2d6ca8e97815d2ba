#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sablo::webdav {

struct PropEntry;

// A folder's tag and date, as a listing gives them.
struct FolderStamp {
    std::string etag;   // with its double quotes
    std::string last_modified;
};

// What the share knows of each folder's members, so that a folder's tag and date change when its
// members do, and only then: both follow the date the share last knew them to change (the process's
// date base for a folder not seen to change), which a change it made or was told of moves at once
// and a listing moves when it finds members other than those it last read. So a folder's own answer
// and its parent's listing give one tag, read in either order, and a first listing moves nothing.
// A date moves once for all the changes made until it is next handed out, to the clock's time or a
// second past the date it had, so it runs ahead of the clock only as far as changes within one second
// need; and within the process a folder's date never goes back, also when the folder went and came
// again. Not locked: its owner's lock guards it.
class FolderStamps {
public:
    // The folder (by its key) was listed with these members.
    FolderStamp listed(std::string const& key, std::span<PropEntry const> members, std::uint64_t now_secs);
    // The share changed the folder's members.
    void changed(std::string const& key, std::uint64_t now_secs);
    // The folder's tag and date as the share last knew them, nothing if it knows none; shown: handed
    // out.
    FolderStamp held(std::string const& key) const;
    FolderStamp shown(std::string const& key);
    // Of the folders under `parent`, only `kept` are still there.
    void keep_only_under(std::string_view parent, std::vector<std::string> kept);

private:
    struct Held {
        std::optional<std::uint64_t> members;   // as last read; nothing until read after a change
        std::uint64_t since = 0;
        bool shown = true;   // `since` was handed out since it last moved
    };
    static FolderStamp stamp_of(std::string const& key, Held const& held);
    Held& entry(std::string const& key);
    static void moved(Held& held, std::uint64_t now_secs);

    std::unordered_map<std::string, Held> held_;
    // the latest date a folder no longer held had: one coming again starts no earlier
    std::uint64_t dropped_since_ = 0;
};

}   // namespace sablo::webdav
