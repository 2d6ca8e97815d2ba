#include "sablo/core/api/entries_left.hpp"

#include <algorithm>

#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/free_songs.hpp"
#include "sablo/core/api/in_place_rewrite.hpp"
#include "sablo/core/api/playlist.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/fidl.hpp"

// g++ 12 inlines the coroutine frame's allocation through Asio's recycling allocator and then
// warns that Asio's own operator delete does not match it; the pair is Asio's and does match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sablo::core {
namespace {

spdlog::logger& entries_log()
{
    static auto const log = logger("sablo_core::api::playlist");
    return *log;
}

bool listed(UnitsRead const& units, MemUnit mem_unit)
{
    return units.slots.contains(mem_unit);
}

// The edits of the songs that went, each to its replacement where a playlist on `playlist_unit`
// can name the copy the unit holds.
std::vector<EntryEdit> edits_on(UnitsRead const& units, std::span<Transport::EntriesLeft const> left,
                                MemUnit playlist_unit)
{
    std::vector<EntryEdit> edits;
    for (auto const& song : left) {
        auto const* held = units.records.find(song.mem_unit, song.file_no);
        if (held && song.record && *held == *song.record) continue;
        EntryEdit edit{{song.file_no, song.mem_unit}, std::nullopt};
        if (song.replacement && units.records.find(song.mem_unit, *song.replacement) &&
            entry_naming({*song.replacement, song.mem_unit}, playlist_unit))
            edit.replacement = song.replacement;
        edits.push_back(edit);
    }
    return edits;
}

// An entry shows no song, and every unit it may name was listed. A number a playlist took after
// its song was freed names no song either.
bool names_no_file(UnitsRead const& units, PlaylistEntry const& entry, MemUnit playlist_unit)
{
    if (auto const target = units.records.target_of(entry, playlist_unit)) {
        auto const* record = units.records.find(target->mem_unit, target->file_no);
        return record != nullptr && record->type == kTypePls;
    }
    if (auto const agreed = agreed_song_of(entry, playlist_unit)) return listed(units, agreed->mem_unit);
    return listed(units, kInternalMemory) && listed(units, kSdCard);
}

std::vector<PlaylistEntry> checked(UnitsRead const& units, std::span<PlaylistEntry const> entries,
                                   std::span<EntryEdit const> edits, MemUnit playlist_unit)
{
    std::vector<PlaylistEntry> kept;
    kept.reserve(entries.size());
    for (auto const& entry : entries) {
        // the number's record may be gone or another's, so a song left is matched by what it names
        auto const song = agreed_song_of(entry, playlist_unit);
        auto const edit = std::find_if(edits.begin(), edits.end(),
                                       [&](EntryEdit const& e) { return song && e.song == *song; });
        if (edit != edits.end()) {
            if (edit->replacement)
                kept.push_back(*entry_naming({*edit->replacement, song->mem_unit}, playlist_unit));
            continue;
        }
        if (!names_no_file(units, entry, playlist_unit)) kept.push_back(entry);
    }
    return kept;
}

}   // namespace

asio::awaitable<PlaylistCheck> drop_dangling_entries(Transport& transport,
                                                     std::vector<Transport::EntriesLeft> left, WallClock now)
{
    UnitsRead units;
    for (MemUnit const mem_unit : {kInternalMemory, kSdCard}) {
        try {
            co_await read_unit(transport, mem_unit, units);
        } catch (SabloError const& e) {
            if (transport.lost()) throw;
            entries_log().warn(
                "open: mem_unit={} not listed, its playlists and the entries naming it not checked: {}",
                mem_unit, e.what());
        }
    }
    // a song of a unit not listed cannot be told gone: it waits for an open that lists it
    std::vector<Transport::EntriesLeft> waiting;
    std::erase_if(left, [&](Transport::EntriesLeft const& song) {
        if (listed(units, song.mem_unit)) return false;
        waiting.push_back(song);
        return true;
    });

    bool failed = false;
    for (auto const& stored : units.playlists) {
        try {
            auto file =
                co_await download_file_in_slot(transport, stored.mem_unit, stored.slot, stored.file_no);
            std::vector<PlaylistEntry> entries;
            try {
                entries = parse_fidl(file.data);
            } catch (SabloError const&) {
                continue;   // not this application's to rewrite
            }
            auto const edited =
                checked(units, entries, edits_on(units, left, stored.mem_unit), stored.mem_unit);
            if (edited == entries) continue;
            co_await rewrite_playlist(transport, stored.mem_unit, std::move(file),
                                      rewritable_in_place(units.slots.at(stored.mem_unit), stored.file_no),
                                      edited, now);
            entries_log().info("open: entries naming no song out of playlist file_no={} mem_unit={}",
                               stored.file_no, stored.mem_unit);
        } catch (SabloError const& e) {
            if (transport.lost()) throw;
            entries_log().warn("open: playlist file_no={} mem_unit={} may still name freed numbers: {}",
                               stored.file_no, stored.mem_unit, e.what());
            failed = true;
        }
    }
    if (failed) waiting.insert(waiting.end(), left.begin(), left.end());
    co_return PlaylistCheck{std::move(waiting), std::move(units)};
}

}   // namespace sablo::core
