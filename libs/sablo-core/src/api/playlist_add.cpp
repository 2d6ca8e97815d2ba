/*
 * Adds several songs to one playlist with a single rewrite. The slots of the units involved are
 * read once into tables, the playlist and the songs are checked against them, and the entries that
 * pass are appended together. A refused song gets an error in its own outcome without stopping the
 * others, while a problem with the playlist or a failed transfer throws for the whole call. A song
 * given more than once is added once, and its repeats report the same outcome.
 */
#include "sablo/core/api/playlist_add.hpp"

#include <set>
#include <unordered_map>

#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/in_place_rewrite.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/unit_slots.hpp"
#include "sablo/core/protocol/fidl.hpp"

namespace sablo::core {
namespace {

// The slot is kept beside the record so the playlist can later be downloaded from it directly.
struct HeldRecord {
    std::uint16_t slot = 0;
    RioFile record{};
};

// The records of the units named, by number: the first slot holding a number is the one a search
// by that number finds. An absent unit holds nothing. The same read tells whether the playlist can
// be rewritten in place.
class HeldRecords {
public:
    // The playlist's unit has to be among the units given; otherwise the in-place verdict stays
    // false.
    static asio::awaitable<HeldRecords> read(Transport& transport, std::set<MemUnit> const& units,
                                             SongRef playlist)
    {
        HeldRecords held;
        for (auto const mem_unit : units) {
            auto const storage = co_await get_mem_info(transport, mem_unit);
            if (storage.total == 0) continue;
            auto unit = co_await read_unit_slots(transport, mem_unit, storage.used);
            // Asked before the loop below, which moves the records out of the scan's result.
            if (mem_unit == playlist.mem_unit)
                held.playlist_in_place_ = rewritable_in_place(unit, playlist.file_no);
            auto& table = held.units_[mem_unit];
            for (std::size_t slot = 0; slot < unit.slots.size(); ++slot) {
                auto& record = unit.slots[slot];
                if (!record) continue;
                auto const file_no = record->file_no;
                // A number met again in a later slot does not replace the first one, unlike in
                // UnitRecords::add.
                table.try_emplace(file_no, HeldRecord{static_cast<std::uint16_t>(slot), std::move(*record)});
            }
        }
        co_return held;
    }

    HeldRecord const* find(SongRef file) const
    {
        auto const unit = units_.find(file.mem_unit);
        if (unit == units_.end()) return nullptr;
        auto const hit = unit->second.find(file.file_no);
        return hit == unit->second.end() ? nullptr : &hit->second;
    }

    bool playlist_in_place() const { return playlist_in_place_; }

private:
    bool playlist_in_place_ = false;
    std::unordered_map<MemUnit, std::unordered_map<std::uint32_t, HeldRecord>> units_;
};

// The playlist's record, when its number still holds the playlist asked for.
HeldRecord const& checked_playlist(HeldRecords const& held, SongRef playlist,
                                   std::optional<ListedPlaylist> const& listed)
{
    auto const* found = held.find(playlist);
    // With a listing given, a missing record counts as a mismatch too; the plain not-found error
    // is left for calls without one.
    if (listed && (!found || !is_listed_playlist(found->record, *listed)))
        throw SabloError::playlist_not_as_listed(playlist.mem_unit, playlist.file_no);
    if (!found)
        throw SabloError::file_not_on_unit("download_file", playlist.file_no, playlist.mem_unit,
                                           "slot iteration hit empty slot");
    if (found->record.type != kTypePls)
        throw SabloError::wrong_file_type(playlist.mem_unit, playlist.file_no, kTypePls);
    // The reference leads into held, which must outlive it.
    return *found;
}

// The entry naming the song, or why it cannot have one.
std::optional<SabloError> refusal(HeldRecords const& held, SongToAdd const& song, MemUnit playlist_mem_unit,
                                  std::optional<PlaylistEntry>& entry)
{
    auto const [file_no, mem_unit] = song.song;
    auto const* found = held.find(song.song);
    if (song.listed && (!found || !is_listed_song(found->record, *song.listed)))
        return SabloError::song_not_as_listed(mem_unit, file_no);
    // an entry naming a number no song holds would name the next song the player stores there
    if (!found || found->record.type != kTypeMpg3)
        return SabloError::file_not_on_unit("download_file", file_no, mem_unit,
                                            "slot iteration hit empty slot");
    // When no error is returned, entry holds a value, and the caller dereferences it on that
    // ground.
    entry = entry_naming(song.song, playlist_mem_unit);
    if (!entry) return SabloError::no_playlist_entry(mem_unit, file_no);
    return std::nullopt;
}

// The earlier index naming the same song, if any.
std::optional<std::size_t> first_naming(std::span<SongToAdd const> songs, std::size_t index)
{
    // Looks only at earlier places, so a song's first occurrence gives nothing. For songs A, B, A,
    // index 2 gives 0.
    for (std::size_t i = 0; i < index; ++i)
        if (songs[i].song == songs[index].song) return i;
    return std::nullopt;
}

}   // namespace

asio::awaitable<std::vector<AddOutcome>> add_songs_to_playlist(Transport& transport,
                                                               std::span<SongToAdd const> songs,
                                                               SongRef playlist,
                                                               std::optional<ListedPlaylist> listed,
                                                               WallClock now)
{
    // The playlist's unit is read even when no song lies on it, and the set keeps a unit from
    // being read twice.
    std::set<MemUnit> units{playlist.mem_unit};
    for (auto const& song : songs)
        units.insert(song.song.mem_unit);
    auto const held = co_await HeldRecords::read(transport, units, playlist);
    // Throws before anything is downloaded or written.
    auto const& stored = checked_playlist(held, playlist, listed);

    std::vector<AddOutcome> outcomes(songs.size());
    std::vector<PlaylistEntry> appended;
    std::vector<std::size_t> appending;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        // A repeat is passed over here and takes its outcome from the first occurrence at the end.
        if (first_naming(songs, i)) continue;
        std::optional<PlaylistEntry> entry;
        outcomes[i].error = refusal(held, songs[i], playlist.mem_unit, entry);
        if (outcomes[i].error) continue;
        appended.push_back(*entry);
        appending.push_back(i);
    }
    // With no song accepted, the playlist is neither downloaded nor rewritten.
    if (!appended.empty()) {
        auto file =
            co_await download_file_in_slot(transport, playlist.mem_unit, stored.slot, playlist.file_no);
        auto entries = parse_fidl(file.data);
        entries.insert(entries.end(), appended.begin(), appended.end());
        co_await rewrite_playlist(transport, playlist.mem_unit, std::move(file), held.playlist_in_place(),
                                  entries, std::move(now));
        // Marked only once the rewrite has returned, so no outcome claims a song that was not
        // written.
        for (auto const i : appending)
            outcomes[i].added = true;
    }
    // The earliest index naming a song is not itself a repeat, so the outcome copied from it is
    // already final.
    for (std::size_t i = 0; i < songs.size(); ++i)
        if (auto const first = first_naming(songs, i)) outcomes[i] = outcomes[*first];
    co_return outcomes;
}

}   // namespace sablo::core
