#include "sablo/core/api/entries_left.hpp"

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

}   // namespace

asio::awaitable<std::vector<Transport::EntriesLeft>> drop_entries_left(
    Transport& transport, std::vector<Transport::EntriesLeft> left, WallClock now)
{
    if (left.empty()) co_return left;
    auto const units = co_await read_units(transport);
    bool failed = false;
    for (auto const& stored : units.playlists) {
        auto const edits = edits_on(units, left, stored.mem_unit);
        if (edits.empty()) break;
        auto file = co_await download_file_in_slot(transport, stored.mem_unit, stored.slot, stored.file_no);
        std::vector<PlaylistEntry> entries;
        try {
            entries = parse_fidl(file.data);
        } catch (SabloError const&) {
            continue;   // not this application's to rewrite
        }
        // the number's record is gone, so an entry is matched by what it names, not by a record
        std::vector<std::optional<SongRef>> targets;
        targets.reserve(entries.size());
        for (auto const& entry : entries)
            targets.push_back(agreed_song_of(entry, stored.mem_unit));
        auto edited = entries;
        if (edit_entries(edited, targets, edits, stored.mem_unit) == 0) continue;
        try {
            co_await rewrite_playlist(transport, stored.mem_unit, std::move(file),
                                      rewritable_in_place(units.slots.at(stored.mem_unit), stored.file_no),
                                      edited, now);
            entries_log().info("entries naming freed numbers out of playlist file_no={} mem_unit={}",
                               stored.file_no, stored.mem_unit);
        } catch (SabloError const& e) {
            if (transport.lost()) throw;
            entries_log().warn("playlist file_no={} mem_unit={} still names freed numbers: {}",
                               stored.file_no, stored.mem_unit, e.what());
            failed = true;
        }
    }
    if (!failed) left.clear();
    co_return left;
}

}   // namespace sablo::core
