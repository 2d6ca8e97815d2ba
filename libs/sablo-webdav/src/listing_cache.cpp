#include "sablo/webdav/listing_cache.hpp"

#include <algorithm>
#include <functional>

#include "sablo/webdav/dav_node.hpp"

#include "record_key.hpp"

namespace sablo::webdav {
namespace {

std::string_view trim_trailing_slashes(std::string_view path) noexcept
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// "/歌曲//内置存储", "/歌曲/内置存储/" and "/歌曲/内置存储" name one folder: runs of slashes count
// as one, and the folder's key ends in one slash.
std::string key_of(std::string_view path)
{
    std::string key;
    key.reserve(path.size() + 1);
    for (auto const c : path)
        if (c != '/' || key.empty() || key.back() != '/') key.push_back(c);
    if (key.empty() || key.back() != '/') key.push_back('/');
    return key;
}

std::uint64_t wall_seconds()
{
    auto const secs =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

bool is_fresh(std::chrono::steady_clock::time_point stored_at, std::chrono::steady_clock::time_point now)
{
    // a clock that reads earlier than the store counts as fresh
    return now < stored_at || std::chrono::duration_cast<std::chrono::seconds>(now - stored_at).count() <= 9;
}

}   // namespace

ListingCache::ListingCache() : now_([] { return std::chrono::steady_clock::now(); }) {}

void ListingCache::set_clock(Clock clock)
{
    std::lock_guard hold(mutex_);
    now_ = std::move(clock);
}

void ListingCache::set_songs_changed(SongsChanged hook)
{
    std::lock_guard hold(mutex_);
    songs_changed_ = std::move(hook);
}

void ListingCache::songs_changed(core::MemUnit mem_unit) const
{
    SongsChanged hook;
    {
        std::lock_guard hold(mutex_);
        hook = songs_changed_;
    }
    if (hook) hook(mem_unit);
}

void ListingCache::clear()
{
    std::lock_guard hold(mutex_);
    map_.clear();
}

std::size_t ListingCache::size() const
{
    std::lock_guard hold(mutex_);
    return map_.size();
}

ListedNames& ListingCache::writable(Remembered& remembered)
{
    if (remembered.names.use_count() > 1) remembered.names = std::make_shared<ListedNames>(*remembered.names);
    return *remembered.names;
}

FolderNames ListingCache::listed_names(std::string_view folder) const
{
    static auto const none = std::make_shared<ListedNames const>();
    auto key = key_of(folder);
    std::lock_guard hold(mutex_);
    auto const found = listed_.find(key);
    std::shared_ptr<ListedNames const> names = found == listed_.end() ? none : found->second.names;
    return FolderNames(*this, std::move(key), std::move(names));
}

void ListingCache::remember_listed(std::string_view folder, ListedNames names, std::optional<RecordKey> owner)
{
    remember_listed({std::string(folder), std::move(names), owner});
}

void ListingCache::remember_listed(FolderListed listed)
{
    std::lock_guard hold(mutex_);
    remember(std::move(listed));
}

void ListingCache::remember(FolderListed listed)
{
    listed_.insert_or_assign(
        key_of(listed.folder),
        Remembered{std::make_shared<ListedNames>(std::move(listed.names)), listed.owner});
}

void ListingCache::playlist_folder(std::string_view folder, RecordKey owner)
{
    std::lock_guard hold(mutex_);
    listed_[key_of(folder)].owner = owner;
}

std::size_t ListingCache::names_held() const
{
    std::lock_guard hold(mutex_);
    std::size_t held = 0;
    for (auto const& [folder, remembered] : listed_)
        held += remembered.names->size();
    return held;
}

void ListingCache::meet_player(core::PlayerId player_id)
{
    std::lock_guard hold(mutex_);
    if (player_id_ == player_id) return;
    // what the player holds may have changed while it was away: its names answer by what they
    // held, but no listing read before is used
    if (!player_id_ || player_id_->player != player_id.player) {
        listed_.clear();
        stamps_ = RecordStamps{};
        written_dates_.clear();
    }
    player_id_ = player_id;
    map_.clear();
}

void ListingCache::drop_owned_by(RecordKey record)
{
    // a playlist's folder names entries no playlist holds now
    std::erase_if(listed_, [&](auto const& remembered) { return remembered.second.owner == record; });
}

void ListingCache::unit_changed(core::MemUnit mem_unit)
{
    auto const now = wall_seconds();
    std::lock_guard hold(mutex_);
    folders_.changed(key_of(unit_folder_path(mem_unit)), now);
    folders_.changed(key_of(all_songs_path()), now);
    map_.clear();
}

void ListingCache::forget_file(core::MemUnit mem_unit, std::uint32_t file_no)
{
    std::lock_guard hold(mutex_);
    stamps_.freed(mem_unit, file_no);
    written_dates_.erase(record_key(mem_unit, file_no));
    drop_owned_by({mem_unit, file_no});
    auto const noted = ++notes_;
    for (auto& [folder, remembered] : listed_)
        for (auto& [name, held] : writable(remembered))
            if (held.mem_unit == mem_unit && held.file_no == file_no) {
                held.gone = true;
                held.noted = noted;
            }
}

void ListingCache::record_freed(core::MemUnit mem_unit, std::uint32_t file_no)
{
    std::lock_guard hold(mutex_);
    folders_holding({mem_unit, file_no}, true);
    stamps_.freed(mem_unit, file_no);
    written_dates_.erase(record_key(mem_unit, file_no));
    drop_owned_by({mem_unit, file_no});
    auto const noted = ++notes_;
    for (auto& [folder, remembered] : listed_)
        for (auto& [name, held] : writable(remembered)) {
            if (held.mem_unit != mem_unit || held.file_no != file_no) continue;
            // freed before: it named an earlier record under this number, which no copy of the one
            // freed now takes over
            if (held.freed) held.gone = true;
            held.freed = true;
            held.noted = noted;
        }
}

void ListingCache::folders_holding(RecordKey record, bool freed)
{
    auto const now = wall_seconds();
    auto const playlists = key_of(playlists_path());
    bool playlist = false;
    std::vector<std::string> holding;
    for (auto const& [folder, remembered] : listed_) {
        if (remembered.owner == record) {
            playlist = true;
            holding.push_back(folder);
            continue;
        }
        for (auto const& [name, held] : *remembered.names) {
            if (held.gone || RecordKey{held.mem_unit, held.file_no} != record) continue;
            if (folder != playlists) {
                holding.push_back(folder);
                break;
            }
            // the playlist's own folder moves also when its members were never listed: a client
            // may hold the tag the parent's listing gave it
            playlist = true;
            holding.push_back(key_of(playlist_folder_path(name)));
        }
    }
    // a song's unit and the all-songs folder list it, also when no listing of them was shown yet
    if (!playlist) {
        holding.push_back(key_of(unit_folder_path(record.mem_unit)));
        holding.push_back(key_of(all_songs_path()));
    } else if (freed) {
        holding.push_back(playlists);
    }
    for (auto const& folder : holding)
        folders_.changed(folder, now);
    map_.clear();
}

void ListingCache::record_rewritten(core::MemUnit mem_unit, std::uint32_t file_no, std::uint64_t size,
                                    std::optional<std::uint32_t> mod_date)
{
    std::lock_guard hold(mutex_);
    folders_holding({mem_unit, file_no}, false);
    written_dates_.insert_or_assign(record_key(mem_unit, file_no), mod_date);
    for (auto& [folder, remembered] : listed_) {
        auto const names = remembered.names;
        for (auto const& [name, held] : *names)
            if (held.mem_unit == mem_unit && held.file_no == file_no && !held.gone) {
                auto& rewritten = writable(remembered).at(name);
                rewritten.size = size;
                rewritten.mod_date = mod_date;
            }
    }
}

void ListingCache::forget_name(std::string_view folder, std::string const& name)
{
    std::lock_guard hold(mutex_);
    // also in a folder not listed yet: the name the client asked for stays gone
    auto& held = writable(listed_[key_of(folder)])[name];
    held.gone = true;
    held.noted = ++notes_;
}

void ListingCache::entry_removed(std::string_view folder, std::string const& name, RecordKey song,
                                 std::uint32_t occurrence)
{
    std::lock_guard hold(mutex_);
    auto& names = writable(listed_[key_of(folder)]);
    for (auto& [other, held] : names)
        if (!held.gone && RecordKey{held.mem_unit, held.file_no} == song && held.occurrence > occurrence)
            --held.occurrence;
    auto& removed = names[name];
    removed.gone = true;
    removed.noted = ++notes_;
}

void ListingCache::name_stored(std::string_view folder, std::string const& name)
{
    std::lock_guard hold(mutex_);
    auto const found = listed_.find(key_of(folder));
    if (found == listed_.end()) return;
    if (auto const held = found->second.names->find(name);
        held != found->second.names->end() && held->second.gone)
        writable(found->second).erase(name);
}

void ListingCache::put_stored(std::string_view folder, std::string const& name, NameHolder stored)
{
    std::lock_guard hold(mutex_);
    stored.noted = ++notes_;
    writable(listed_[key_of(folder)]).insert_or_assign(name, std::move(stored));
}

void ListingCache::song_replaced(core::MemUnit mem_unit, std::uint32_t old_file_no, std::uint32_t new_file_no)
{
    std::lock_guard hold(mutex_);
    // the copy bears the date it was stored, which the player may have taken from its own clock
    auto const written = written_dates_.find(record_key(mem_unit, new_file_no));
    auto const copy_date = written == written_dates_.end() ? std::nullopt : written->second;
    // the old copy is told freed first: its names pass to the copy all the same, but not those
    // freed for an earlier record under its number, which its free made gone
    for (auto& [folder, remembered] : listed_)
        for (auto& [name, held] : writable(remembered))
            if (!held.gone && held.mem_unit == mem_unit && held.file_no == old_file_no) {
                held.file_no = new_file_no;
                held.freed = false;
                held.mod_date = copy_date;
            }
}

std::uint64_t ListingCache::record_stamp(RecordKey key)
{
    std::lock_guard hold(mutex_);
    return stamps_.stamp(key.mem_unit, key.file_no);
}

FolderStamp ListingCache::folder_listed(std::string_view folder, std::span<PropEntry const> members)
{
    auto const key = key_of(folder);
    std::lock_guard hold(mutex_);
    auto const before = folders_.held(key).etag;
    auto stamp = folders_.listed(key, members, wall_seconds());
    // the parent's listing gives the folder the tag it had
    if (stamp.etag != before)
        if (auto const trimmed = trim_trailing_slashes(key); !trimmed.empty())
            map_.erase(std::string(trimmed.substr(0, trimmed.rfind('/') + 1)));
    return stamp;
}

FolderStamp ListingCache::folder_stamp(std::string_view folder)
{
    std::lock_guard hold(mutex_);
    return folders_.shown(key_of(folder));
}

void ListingCache::folders_listed_under(std::string_view parent, std::span<std::string const> folders)
{
    std::vector<std::string> keys;
    keys.reserve(folders.size());
    for (auto const& folder : folders)
        keys.push_back(key_of(folder));
    std::lock_guard hold(mutex_);
    folders_.keep_only_under(key_of(parent), std::move(keys));
}

void ListingCache::keep_names(std::string const& key, FolderNames::Needed const& needed) const
{
    std::lock_guard hold(mutex_);
    auto const found = listed_.find(key);
    if (found == listed_.end()) return;
    std::vector<std::pair<std::uint64_t, std::string>> spare;
    for (auto const& [name, held] : *found->second.names)
        if (!needed(name, held)) spare.emplace_back(held.noted, name);
    if (spare.size() <= kSpareNames) return;
    std::nth_element(spare.begin(), spare.begin() + kSpareNames, spare.end(), std::greater<>());
    auto& names = writable(found->second);
    for (auto at = spare.begin() + kSpareNames; at != spare.end(); ++at)
        names.erase(at->second);
}

void FolderNames::keep(Needed const& needed) const
{
    cache_->keep_names(key_, needed);
}

std::optional<Listing> cache_get(ListingCache& cache, std::string_view key, bool members_shown)
{
    std::lock_guard hold(cache.mutex_);
    auto const found = cache.map_.find(key_of(key));
    if (found == cache.map_.end()) return std::nullopt;
    auto& cached = found->second;
    if (!is_fresh(cached.stored_at, cache.now_())) {
        cache.map_.erase(found);
        return std::nullopt;
    }
    if (members_shown && cached.unshown) {
        cache.remember(std::move(*cached.unshown));
        cached.unshown.reset();
    }
    return Listing{cached.entry, cached.children, cached.unshown};
}

void cache_set(ListingCache& cache, std::string_view key, PropEntry entry, std::vector<PropEntry> children,
               std::optional<FolderListed> unshown)
{
    std::lock_guard hold(cache.mutex_);
    auto const now = cache.now_();
    std::erase_if(cache.map_, [&](auto const& stored) { return !is_fresh(stored.second.stored_at, now); });
    auto normalized = key_of(key);
    if (!cache.map_.contains(normalized) && cache.map_.size() >= ListingCache::kMaxListings) {
        auto const oldest = std::min_element(
            cache.map_.begin(), cache.map_.end(),
            [](auto const& a, auto const& b) { return a.second.stored_at < b.second.stored_at; });
        cache.map_.erase(oldest);
    }
    cache.map_.insert_or_assign(
        std::move(normalized), CachedListing{std::move(entry), std::move(children), now, std::move(unshown)});
}

void cache_invalidate_path(ListingCache& cache, std::string_view spelled)
{
    auto const path = key_of(spelled);
    std::lock_guard hold(cache.mutex_);
    auto const trimmed = std::string(trim_trailing_slashes(path));
    // a member's own entry (a Depth 0 PROPFIND of it) goes with its folder's listing, or the
    // member's URL answers what it named before the change for as long as the entry is fresh
    auto const drop_members = [&cache](std::string const& folder) {
        std::erase_if(cache.map_, [&folder](auto const& stored) {
            // keys end in a slash: a member's is the folder's and one segment more
            std::string_view const key = stored.first;
            return key.size() > folder.size() && key.starts_with(folder) &&
                   key.find('/', folder.size()) == key.size() - 1;
        });
    };
    // the path names a folder whose members the share changed
    auto const now = wall_seconds();
    cache.folders_.changed(path, now);
    cache.map_.erase(path);
    drop_members(trimmed + "/");
    if (auto const slash = trimmed.rfind('/'); slash != std::string::npos)
        cache.map_.erase(trimmed.substr(0, slash) + "/");
    if (path.find(kInternalName) != std::string_view::npos || path.find(kSdName) != std::string_view::npos) {
        cache.map_.erase("/歌曲/_全部歌曲/");
        drop_members("/歌曲/_全部歌曲/");
        cache.folders_.changed("/歌曲/_全部歌曲/", now);
    }
}

std::optional<PropEntry> try_cache_lookup_child(ListingCache& cache, std::string_view spelled)
{
    // a path spelled as a folder is never a file
    if (spelled.ends_with('/')) return std::nullopt;
    auto const path = key_of(spelled);
    auto const trimmed = trim_trailing_slashes(path);
    if (trimmed.empty()) return std::nullopt;
    auto const slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto const parent = cache_get(cache, std::string(trimmed.substr(0, slash)) + "/");
    // names no client was shown answer by what the folder last showed, read from the player
    if (!parent || parent->unshown) return std::nullopt;
    // the key holds the name as a path segment; a child's display name is the name itself
    auto const name = segment_name(trimmed.substr(slash + 1));
    for (auto const& child : parent->children)
        if (child.display_name == name) return child;
    return std::nullopt;
}

}   // namespace sablo::webdav
