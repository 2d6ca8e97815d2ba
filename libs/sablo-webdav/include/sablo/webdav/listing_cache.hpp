#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/core/protocol/requests.hpp"

#include "sablo/webdav/folder_stamps.hpp"
#include "sablo/webdav/prop_entry.hpp"
#include "sablo/webdav/record_stamps.hpp"

namespace sablo::webdav {

// The member a folder listed under a name: its stored name, number, unit, size, length and date, so
// that a song stored later under a freed number is not taken for it, by this host or another. A name the
// share itself removed is kept, gone, so that it reaches nothing until the folder is listed again; a name
// whose record another writer freed is kept, freed, until a copy of the song takes it over or the folder is
// listed again, or for good once its number is freed again (it was freed for an earlier record).
struct NameHolder {
    std::string name;
    std::uint32_t file_no = 0;
    core::MemUnit mem_unit = 0;
    std::uint64_t size = 0;
    std::uint32_t time = 0;
    // none once this host stored the song again as a copy or rewrote the record in place and could
    // not read it back: the player may date either by its own clock
    std::optional<std::uint32_t> mod_date;
    // the record's how-manieth member of the folder, from 0: the entry a playlist's name stands for
    // is the song's n-th entry in it, wherever other songs' entries come and go
    std::uint32_t occurrence = 0;
    bool gone = false;
    bool freed = false;
    // when the share last marked it outside a listing: of the names no member can take, the oldest
    // go first
    std::uint64_t noted = 0;

    friend bool operator==(NameHolder const&, NameHolder const&) = default;
};

// A record of the player, by its unit and number.
struct RecordKey {
    core::MemUnit mem_unit = 0;
    std::uint32_t file_no = 0;

    friend bool operator==(RecordKey const&, RecordKey const&) = default;
};

// Each name a folder listed, with the member it named.
using ListedNames = std::unordered_map<std::string, NameHolder>;

// The names a listing gave a folder's members, remembered once a client is shown them.
struct FolderListed {
    std::string folder;
    ListedNames names;
    std::optional<RecordKey> owner;   // the playlist whose entries the folder lists
};

struct Listing {
    PropEntry entry;
    std::vector<PropEntry> children;
    // a folder's names that no client was shown yet: a look at the folder's own entry shows none
    std::optional<FolderListed> unshown = std::nullopt;
};

struct CachedListing {
    PropEntry entry;
    std::vector<PropEntry> children;
    std::chrono::steady_clock::time_point stored_at;
    std::optional<FolderListed> unshown = std::nullopt;
};

class ListingCache;

// A folder's names as they stood when asked for, shared with the cache rather than copied: the
// cache copies them only to change them while a view is held.
class FolderNames {
public:
    FolderNames(ListingCache const& cache, std::string key, std::shared_ptr<ListedNames const> names)
        : cache_(&cache), key_(std::move(key)), names_(std::move(names))
    {}
    // NOLINTNEXTLINE(google-explicit-constructor): a view stands wherever the names are read
    operator ListedNames const&() const noexcept { return *names_; }
    ListedNames::const_iterator find(std::string const& name) const { return names_->find(name); }
    ListedNames::const_iterator begin() const noexcept { return names_->begin(); }
    ListedNames::const_iterator end() const noexcept { return names_->end(); }

    // The folder was read: of the names that `needed` refuses (they reach no member and no member
    // could go by them), only the newest ListingCache::kSpareNames stay.
    using Needed = std::function<bool(std::string const& name, NameHolder const& held)>;
    void keep(Needed const& needed) const;

private:
    ListingCache const* cache_;
    std::string key_;
    std::shared_ptr<ListedNames const> names_;
};

// Successful PROPFIND listings by normalized request path, used for ten seconds, and the names each
// folder's listing gave. A plain mutex, never held across device traffic: the device slot is
// always taken first. A run of slashes in a key counts as one, so the spellings of one path share
// one listing; a stale listing leaves the map when it is met, and at most kMaxListings are held,
// the oldest dropped first.
class ListingCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // A unit's folder of 3,000 songs takes about 1.2 MB; the share has few folders that large.
    static constexpr std::size_t kMaxListings = 64;
    // Names a folder keeps beyond those a member can take, so that a retry of a DELETE finds nothing
    // even after the folder's last namesake went and another came: as many as both units' slots
    // hold, so no run of deletes a folder can see pushes out a name freed in it.
    static constexpr std::size_t kSpareNames = 2 * std::size_t{core::kSlotScanLength};

    ListingCache();
    ListingCache(ListingCache const&) = delete;
    ListingCache& operator=(ListingCache const&) = delete;

    // Told of each unit whose songs the share changed, so that other views of its songs (the
    // commands' song list) go as the share's listings do.
    using SongsChanged = std::function<void(core::MemUnit)>;

    // Tests move time by hand.
    void set_clock(Clock clock);
    void set_songs_changed(SongsChanged hook);
    void songs_changed(core::MemUnit mem_unit) const;
    void clear();
    std::size_t size() const;

    // What each folder (by its key) last listed under each name, so a name keeps naming the song
    // it named when a clash comes or goes. Kept with the player, also when the listings are
    // dropped, across a stop and start of the share and across a reconnect of the same player: a
    // folder's names go when it is listed again, a playlist's folder when that playlist is freed or
    // removed, a name no member can take when the folder is read (but the newest kSpareNames), and
    // all of them when another player takes the slot. So what is held is bounded by what the
    // player holds, plus a fixed amount.
    FolderNames listed_names(std::string_view folder) const;
    // `owner`: the playlist whose entries the folder lists.
    void remember_listed(std::string_view folder, ListedNames names, std::optional<RecordKey> owner = {});
    void remember_listed(FolderListed listed);
    // The folder lists the entries of that playlist: its names go with the playlist.
    void playlist_folder(std::string_view folder, RecordKey owner);
    // Called under the hold of the player with its id (DeviceSlot's player_id): the listings go
    // with each opening, the names when another player took the slot.
    void meet_player(core::PlayerId player_id);
    // The names held in every folder, for tests of the bound.
    std::size_t names_held() const;
    // Another writer changed the unit's songs (stored one, say): its folder and the all-songs folder
    // are dated anew, and every listing goes.
    void unit_changed(core::MemUnit mem_unit);
    // The share removed the song or playlist: every name it was listed under reaches nothing, neither
    // a namesake stored meanwhile nor a file stored later under its number.
    void forget_file(core::MemUnit mem_unit, std::uint32_t file_no);
    // A delete by any writer freed the record, or may have: its names reach nothing until a copy of
    // the song takes them over or their folder is listed again.
    void record_freed(core::MemUnit mem_unit, std::uint32_t file_no);
    // The record was rewritten in place (a new title, new entries), or stored as a song's copy, and
    // now holds this size and date (none: not read back): it is the same file, and what named it
    // names it still, as it now stands; a copy's names take its date once the song is told replaced.
    void record_rewritten(core::MemUnit mem_unit, std::uint32_t file_no, std::uint64_t size,
                          std::optional<std::uint32_t> mod_date);
    // The share took the member that went by `name` out of the folder.
    void forget_name(std::string_view folder, std::string const& name);
    // The share took out of a playlist's folder the song's entry that went by `name`, its
    // `occurrence`-th: the song's later entries each move one down.
    void entry_removed(std::string_view folder, std::string const& name, RecordKey song,
                       std::uint32_t occurrence);
    // The share stored a file under `name` in the folder: the name is no longer gone there.
    void name_stored(std::string_view folder, std::string const& name);
    // A PUT stored `stored` under `name` in the folder: the name reaches it from now on, and the song
    // that held the name before is named afresh in the next listing.
    void put_stored(std::string_view folder, std::string const& name, NameHolder stored);
    // The song was stored again as a copy under a new number and the old one freed: the copy goes by
    // every name the song was listed under, with the date it was told to hold (none if not told).
    void song_replaced(core::MemUnit mem_unit, std::uint32_t old_file_no, std::uint32_t new_file_no);
    // The share's mark of the record beside its number, size, length and date (RecordStamps).
    std::uint64_t record_stamp(RecordKey key);
    // The folder's tag and date for a listing of it with these members (FolderStamps), and as the
    // share last knew them.
    FolderStamp folder_listed(std::string_view folder, std::span<PropEntry const> members);
    FolderStamp folder_stamp(std::string_view folder);
    // Of the folders under `parent`, only these are still there.
    void folders_listed_under(std::string_view parent, std::span<std::string const> folders);

private:
    friend std::optional<Listing> cache_get(ListingCache& cache, std::string_view key, bool members_shown);
    friend void cache_set(ListingCache& cache, std::string_view key, PropEntry entry,
                          std::vector<PropEntry> children, std::optional<FolderListed> unshown);
    friend void cache_invalidate_path(ListingCache& cache, std::string_view path);
    friend class FolderNames;

    struct Remembered {
        std::shared_ptr<ListedNames> names = std::make_shared<ListedNames>();
        std::optional<RecordKey> owner;
    };
    // The folder's names, copied first when a view of them is held.
    static ListedNames& writable(Remembered& remembered);
    void drop_owned_by(RecordKey record);
    // The record changed, or went (`freed`): the folders that list it are dated anew, and every
    // listing goes.
    void folders_holding(RecordKey record, bool freed);
    void remember(FolderListed listed);
    // const: dropping names no member can take changes nothing a request sees
    void keep_names(std::string const& key, FolderNames::Needed const& needed) const;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, CachedListing> map_;
    mutable std::unordered_map<std::string, Remembered> listed_;
    std::optional<core::PlayerId> player_id_;
    std::uint64_t notes_ = 0;
    RecordStamps stamps_;
    // the date each record this host wrote was read back with, until its number is freed
    std::unordered_map<std::uint64_t, std::optional<std::uint32_t>> written_dates_;
    FolderStamps folders_;
    Clock now_;
    SongsChanged songs_changed_;
};

// `members_shown`: the listing is answered with its members, whose names it then remembers.
std::optional<Listing> cache_get(ListingCache& cache, std::string_view key, bool members_shown = false);
void cache_set(ListingCache& cache, std::string_view key, PropEntry entry, std::vector<PropEntry> children,
               std::optional<FolderListed> unshown = {});
// Drops the path with its members' own entries, its parent folder's key, and the all-songs folder
// with its members' when a unit is named.
void cache_invalidate_path(ListingCache& cache, std::string_view path);
// For Depth 0 on a file: its entry from its folder's fresh listing, one whose names were shown.
std::optional<PropEntry> try_cache_lookup_child(ListingCache& cache, std::string_view path);

}   // namespace sablo::webdav
