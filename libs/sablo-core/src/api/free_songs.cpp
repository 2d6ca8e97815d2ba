#include "sablo/core/api/free_songs.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "sablo/core/api/confirmed_delete.hpp"
#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/in_place_rewrite.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/unit_slots.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/fidl.hpp"

// g++ 12 inlines the coroutine frame's allocation through Asio's recycling allocator and then
// warns that Asio's own operator delete does not match it; the pair is Asio's and does match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sablo::core {
namespace {

spdlog::logger& free_log()
{
    static auto const log = logger("sablo_core::api::playlist");
    return *log;
}

// A playlist that names songs going, as read.
struct Naming {
    MemUnit mem_unit = 0;
    DownloadedFile file;
    std::vector<PlaylistEntry> entries;
    std::vector<std::optional<SongRef>> targets;
    std::set<std::size_t> songs;   // indices of the songs it names
    bool in_place = false;
};

// The edits of the songs still going.
std::vector<EntryEdit> edits_of(std::span<SongToFree const> songs, std::vector<bool> const& going)
{
    std::vector<EntryEdit> edits;
    for (std::size_t i = 0; i < songs.size(); ++i)
        if (going[i]) edits.push_back({songs[i].song, songs[i].replacement});
    return edits;
}

std::vector<PlaylistEntry> edited(Naming const& playlist, std::span<EntryEdit const> edits)
{
    auto entries = playlist.entries;
    edit_entries(entries, playlist.targets, edits, playlist.mem_unit);
    return entries;
}

// Every playlist naming a song going, read before anything is written. Throws the error of a read.
asio::awaitable<std::vector<Naming>> naming_playlists(Transport& transport, UnitsRead const& units,
                                                      std::span<SongToFree const> songs,
                                                      std::vector<bool> const& going)
{
    std::vector<Naming> naming;
    for (auto const& stored : units.playlists) {
        bool const itself_going = std::any_of(songs.begin(), songs.end(), [&](SongToFree const& song) {
            return song.song == SongRef{stored.file_no, stored.mem_unit};
        });
        if (itself_going) continue;
        auto file = co_await download_file_in_slot(transport, stored.mem_unit, stored.slot, stored.file_no);
        Naming playlist;
        playlist.mem_unit = stored.mem_unit;
        playlist.file = std::move(file);
        playlist.in_place = rewritable_in_place(units.slots.at(stored.mem_unit), stored.file_no);
        try {
            playlist.entries = parse_fidl(playlist.file.data);
        } catch (SabloError const& e) {
            free_log().warn("free_songs: playlist file_no={} mem_unit={} left as it is: {}", stored.file_no,
                            stored.mem_unit, e.what());
            continue;
        }
        for (auto const& entry : playlist.entries) {
            playlist.targets.push_back(units.records.target_of(entry, stored.mem_unit));
            auto const& target = playlist.targets.back();
            for (std::size_t i = 0; i < songs.size(); ++i)
                if (going[i] && target == songs[i].song) playlist.songs.insert(i);
        }
        if (!playlist.songs.empty()) naming.push_back(std::move(playlist));
    }
    co_return naming;
}

}   // namespace

asio::awaitable<void> read_unit(Transport& transport, MemUnit mem_unit, UnitsRead& units)
{
    // An absent SD card holds nothing; its 200 empty slots need not be read.
    auto const storage = co_await get_mem_info(transport, mem_unit);
    if (storage.total == 0) co_return;
    auto unit = co_await read_unit_slots(transport, mem_unit, storage.used);
    std::vector<RioFile> records;
    for (std::size_t slot = 0; slot < unit.slots.size(); ++slot) {
        auto const& record = unit.slots[slot];
        if (!record) continue;
        records.push_back(*record);
        if (record->type == kTypePls)
            units.playlists.push_back({mem_unit, static_cast<std::uint16_t>(slot), record->file_no});
    }
    units.records.add(mem_unit, std::move(records));
    units.slots.emplace(mem_unit, std::move(unit));
}

asio::awaitable<UnitsRead> read_units(Transport& transport)
{
    UnitsRead units;
    for (MemUnit const mem_unit : {kInternalMemory, kSdCard})
        co_await read_unit(transport, mem_unit, units);
    co_return units;
}

void UnitsRead::stored(MemUnit mem_unit, RioFile const& record)
{
    records.add(mem_unit, {record});
    slots[mem_unit].slots.emplace_back(record);
}

void UnitsRead::deleted(SongRef song)
{
    records.remove(song);
    auto const unit = slots.find(song.mem_unit);
    if (unit == slots.end()) return;
    for (auto& record : unit->second.slots)
        if (record && record->file_no == song.file_no) record.reset();
}

asio::awaitable<std::vector<FreeOutcome>> free_songs(Transport& transport, std::span<SongToFree const> songs,
                                                     WallClock now, std::optional<UnitsRead>* kept)
{
    std::vector<FreeOutcome> outcomes(songs.size());
    if (songs.empty()) co_return outcomes;
    // a call that does not end cleanly leaves no read to trust
    std::optional<UnitsRead> unused;
    auto& read = kept != nullptr ? *kept : unused;
    bool const reusing = read.has_value();
    UnitsRead units;
    if (reusing)
        units = std::move(*read);
    else
        units = co_await read_units(transport);
    read.reset();

    // A song named again is freed once and its room counted once: the repeat takes the first
    // one's outcome.
    std::vector<std::optional<std::size_t>> repeat_of(songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i)
        for (std::size_t j = 0; j < i && !repeat_of[i]; ++j)
            if (songs[j].song == songs[i].song) repeat_of[i] = j;

    std::vector<bool> going;
    auto const find_going = [&] {
        going.assign(songs.size(), false);
        for (std::size_t i = 0; i < songs.size(); ++i) {
            outcomes[i] = {};
            if (repeat_of[i]) continue;
            auto const& song = songs[i];
            auto const* held = units.records.find(song.song.mem_unit, song.song.file_no);
            if (song.expected && (!held || *held != *song.expected)) {
                outcomes[i].error = SabloError::song_changed(song.song.mem_unit, song.song.file_no);
                continue;
            }
            if (song.listed && (!held || !is_listed_song(*held, *song.listed))) {
                outcomes[i].error = SabloError::song_not_as_listed(song.song.mem_unit, song.song.file_no);
                continue;
            }
            going[i] = true;
        }
    };
    find_going();

    std::optional<std::vector<Naming>> naming_read;
    std::optional<SabloError> stale;
    try {
        naming_read = co_await naming_playlists(transport, units, songs, going);
    } catch (SabloError const& e) {
        stale = e;
    }
    // a kept read whose playlist has moved (a player that closes the holes deletes leave) is read
    // again; a fresh read's failure is the call's
    if (stale && (!reusing || transport.lost())) throw *stale;
    if (stale) {
        units = co_await read_units(transport);
        find_going();
        naming_read = co_await naming_playlists(transport, units, songs, going);
    }
    auto naming = std::move(*naming_read);

    auto const keep = [&](Naming const& playlist, SabloError const& why) {
        for (auto const i : playlist.songs) {
            if (!going[i]) continue;
            going[i] = false;
            outcomes[i].error = why;
        }
    };
    // A new copy no entry could name would leave its song's entries reading as another song: the
    // old song stays as it is, and the caller frees the copy instead.
    for (auto const& playlist : naming)
        for (auto const i : playlist.songs) {
            auto const& song = songs[i];
            if (!going[i] || !song.replacement) continue;
            if (entry_naming({*song.replacement, song.song.mem_unit}, playlist.mem_unit)) continue;
            going[i] = false;
            outcomes[i].error = SabloError::copy_not_in_playlists(
                *song.replacement, SabloError::no_playlist_entry(song.song.mem_unit, *song.replacement));
        }
    auto const changes = [&](Naming const& playlist) {
        return edited(playlist, edits_of(songs, going)) != playlist.entries;
    };
    // A playlist whose rewrite could reach another record keeps its entries, and so its songs.
    for (auto const& playlist : naming)
        if (!playlist.in_place && changes(playlist))
            keep(playlist, SabloError::playlists_not_updated(SabloError::not_rewritable_in_place(
                               playlist.mem_unit, playlist.file.record.file_no)));
    std::map<MemUnit, RioMem> storage;
    for (auto const& playlist : naming)
        if (!storage.contains(playlist.mem_unit))
            storage[playlist.mem_unit] = co_await get_mem_info(transport, playlist.mem_unit);
    // The room the songs going from a unit give back once deleted.
    auto const room_freed = [&](MemUnit mem_unit) {
        std::uint64_t room = 0;
        for (std::size_t i = 0; i < songs.size(); ++i) {
            if (!going[i] || songs[i].song.mem_unit != mem_unit) continue;
            if (auto const* held = units.records.find(mem_unit, songs[i].song.file_no))
                room += room_needed(held->size);
        }
        return room;
    };
    // Units whose playlists are rewritten only after their own songs are deleted.
    std::set<MemUnit> after;
    // A unit without room for its largest rewrite, even with what its own songs give back, keeps
    // the songs its playlists name; the others' playlists then keep those entries too, and may need
    // more room, so this runs until it settles.
    for (bool settled = false; !settled;) {
        settled = true;
        after.clear();
        auto const edits = edits_of(songs, going);
        std::map<MemUnit, std::size_t> largest;
        for (auto const& playlist : naming) {
            auto const entries = edited(playlist, edits);
            if (entries == playlist.entries) continue;
            auto& size = largest[playlist.mem_unit];
            size = std::max(size, serialize_fidl(entries).size());
        }
        for (auto const& [mem_unit, size] : largest) {
            auto const& mem = storage.at(mem_unit);
            if (size <= content_room(mem.free)) continue;
            if (mem.total != 0 && size <= content_room(mem.free + room_freed(mem_unit))) {
                after.insert(mem_unit);
                continue;
            }
            auto const no_room = mem.total == 0
                                     ? SabloError::unit_absent(mem_unit)
                                     : SabloError::no_room(room_needed(size), mem.free, mem.format_size());
            for (auto const& playlist : naming)
                if (playlist.mem_unit == mem_unit && changes(playlist))
                    keep(playlist, SabloError::playlists_need_room(no_room, mem_unit));
            settled = false;
        }
    }

    // Once the player has left, each request would only fail in turn after its retries.
    bool gone = false;
    auto const rewrite = [&](Naming& playlist,
                             std::vector<bool> const& leaving) -> asio::awaitable<std::optional<SabloError>> {
        auto const entries = edited(playlist, edits_of(songs, leaving));
        if (entries == playlist.entries) co_return std::nullopt;
        if (transport.lost()) {
            gone = true;
            co_return SabloError::other(kNotConnected);
        }
        auto const file_no = playlist.file.record.file_no;
        std::optional<SabloError> failure;
        try {
            co_await rewrite_playlist(transport, playlist.mem_unit, std::move(playlist.file),
                                      playlist.in_place, entries, now);
        } catch (SabloError const& e) {
            failure = e;
        } catch (...) {
            // a link may end its requests its own way once the player has left
            if (!transport.lost()) throw;
            failure = SabloError::other(kNotConnected);
        }
        if (failure && transport.lost()) {
            free_log().warn("free_songs: player left while playlist file_no={} mem_unit={} was rewritten",
                            file_no, playlist.mem_unit);
            gone = true;
            for (auto const i : playlist.songs)
                if (leaving[i]) outcomes[i].entries_unknown = true;
            co_return SabloError::other(kOutcomeUnknown);
        }
        if (failure) {
            free_log().warn("free_songs: playlist file_no={} mem_unit={} not rewritten: {}", file_no,
                            playlist.mem_unit, failure->what());
            co_return failure;
        }
        free_log().info("free_songs: entries of {} songs out of or moved in playlist file_no={} mem_unit={}",
                        playlist.songs.size(), file_no, playlist.mem_unit);
        for (auto const i : playlist.songs)
            if (leaving[i]) outcomes[i].entries_out = true;
        co_return std::nullopt;
    };

    bool kept_any = false;
    for (auto& playlist : naming) {
        if (gone) break;
        if (after.contains(playlist.mem_unit)) continue;
        auto const failure = co_await rewrite(playlist, going);
        if (!failure) continue;
        if (gone) break;
        keep(playlist, SabloError::playlists_not_updated(*failure));
        kept_any = true;
    }
    // A song kept above gives back no room: a unit that counted on it may now be short.
    if (kept_any) {
        for (auto const mem_unit : std::set<MemUnit>(after)) {
            std::size_t largest = 0;
            for (auto const& playlist : naming)
                if (playlist.mem_unit == mem_unit && changes(playlist))
                    largest =
                        std::max(largest, serialize_fidl(edited(playlist, edits_of(songs, going))).size());
            auto const& mem = storage.at(mem_unit);
            if (largest <= content_room(mem.free + room_freed(mem_unit))) continue;
            auto const why = SabloError::playlists_need_room(
                SabloError::no_room(room_needed(largest), mem.free, mem.format_size()), mem_unit);
            for (auto const& playlist : naming)
                if (playlist.mem_unit == mem_unit && changes(playlist)) keep(playlist, why);
        }
    }

    std::vector<bool> deleted(songs.size(), false);
    std::optional<std::size_t> unanswered;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        if (!going[i]) continue;
        gone = gone || transport.lost();
        if (gone) break;
        std::optional<SabloError> failure;
        try {
            co_await confirmed_delete(transport, songs[i].song.mem_unit, songs[i].song.file_no);
        } catch (SabloError const& e) {
            failure = e;
        } catch (...) {
            if (!transport.lost()) throw;
            failure = SabloError::other(kNotConnected);
        }
        // the player that left takes this song into the ones never asked for
        if (failure && transport.lost()) {
            gone = true;
            unanswered = i;
            break;
        }
        if (!failure) {
            outcomes[i].freed = deleted[i] = true;
        } else if (outcomes[i].entries_out) {
            outcomes[i].error = SabloError::delete_failed_after_playlists(*failure);
        } else {
            outcomes[i].error = failure;
        }
    }

    // The playlists that waited for the room: only the songs really deleted leave them, and a song
    // whose delete failed keeps its entries. A song deleted before the player left says its entries
    // may be left behind, and the link is told of it, and of the one whose delete went unanswered,
    // so the entries go before anything takes the number.
    std::set<std::size_t> left_told;
    for (auto& playlist : naming) {
        if (!after.contains(playlist.mem_unit)) continue;
        std::optional<SabloError> failure = SabloError::other(kNotConnected);
        if (!gone) failure = co_await rewrite(playlist, deleted);
        if (!failure) continue;
        for (auto const i : playlist.songs) {
            if (deleted[i] && !outcomes[i].error)
                outcomes[i].error = SabloError::playlists_not_updated_after_delete(*failure);
            if ((deleted[i] || unanswered == i) && left_told.insert(i).second) {
                auto const& song = songs[i];
                auto const* record = units.records.find(song.song.mem_unit, song.song.file_no);
                transport.entries_left({song.song.mem_unit, song.song.file_no, song.replacement,
                                        record ? std::optional<RioFile>(*record) : std::nullopt});
            }
        }
    }
    if (gone)
        for (std::size_t i = 0; i < songs.size(); ++i) {
            auto& outcome = outcomes[i];
            if (repeat_of[i] || !going[i] || outcome.freed) continue;
            auto const not_connected = SabloError::other(kNotConnected);
            outcome.error = outcome.entries_unknown ? SabloError::other(kOutcomeUnknown)
                            : outcome.entries_out   ? SabloError::delete_failed_after_playlists(not_connected)
                                                    : not_connected;
        }
    for (std::size_t i = 0; i < songs.size(); ++i)
        if (repeat_of[i]) outcomes[i] = outcomes[*repeat_of[i]];
    bool const clean = std::all_of(outcomes.begin(), outcomes.end(), [](FreeOutcome const& outcome) {
        return outcome.freed && !outcome.error;
    });
    if (clean) {
        for (auto const& song : songs)
            units.deleted(song.song);
        read = std::move(units);
    }
    co_return outcomes;
}

}   // namespace sablo::core
