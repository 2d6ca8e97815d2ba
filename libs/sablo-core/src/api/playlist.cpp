/*
 * Creates, reads, edits and rewrites playlists, whose content is a FIDL list of entries pointing
 * to songs on the playlist's own memory unit or the other one. Reading resolves each entry to a
 * record through tables built from both units' files; writing turns songs back into entries,
 * serializes the whole list and overwrites the playlist under its own number. The overwrite
 * depends on an in-place verdict from a scan of the unit's slots, so a download or resolve step
 * has to come before it. Where the card did not take the new title after such a write, the
 * record's earlier texts and flags are put back.
 */
#include "sablo/core/api/playlist.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/in_place_rewrite.hpp"
#include "sablo/core/api/rename.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/told_rewrite.hpp"
#include "sablo/core/api/unix_seconds.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/rio_file.hpp"

// g++ 12 inlines the coroutine frame's allocation through Asio's recycling allocator and then
// warns that Asio's own operator delete does not match it; the pair is Asio's and does match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sablo::core {
namespace {

spdlog::logger& playlist_log()
{
    static auto const log = logger("sablo_core::api::playlist");
    return *log;
}

constexpr std::size_t kLoggedHeadBytes = 16;

std::vector<std::uint32_t> file_nos_of(std::vector<RioFile> const& records)
{
    std::vector<std::uint32_t> numbers;
    numbers.reserve(records.size());
    for (auto const& record : records)
        numbers.push_back(record.file_no);
    return numbers;
}

// What an entry's number points to: songs off the SD card are stored with 0x4000 added.
std::uint32_t file_no_of_rio_num(std::uint32_t rio_num)
{
    // With the offset 0x4000, 0x4005 gives 5, while 5 itself lies below the offset and gives 0,
    // meaning no internal number.
    return rio_num >= kRioNumInternalOffset ? rio_num - kRioNumInternalOffset : 0;
}

// Parses a playlist's content and logs each entry. Content that does not parse is logged and the
// error passed on, so an unreadable playlist is not mistaken for an empty one.
std::vector<PlaylistEntry> read_entries(std::vector<std::uint8_t> const& content, spdlog::logger& log)
{
    std::vector<PlaylistEntry> entries;
    try {
        entries = parse_fidl(content);
    } catch (SabloError const& e) {
        // The first bytes are the only clue to what the player stored instead of a playlist.
        auto const head = std::span(content).first(std::min(content.size(), kLoggedHeadBytes));
        log.warn("list_playlist_songs: FIDL parse failed: {}. First 16 bytes: [{}]", e.what(),
                 fmt::join(head, ", "));
        throw;
    }
    log.info("list_playlist_songs: FIDL parsed, nsongs={}, entries={}", entries.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        log.info("  entry[{}]: rio_num=0x{:06x}, file_no={}, sflags=[{}]", i, entries[i].rio_num,
                 file_no_of_rio_num(entries[i].rio_num), fmt::join(entries[i].sflags, ", "));
    return entries;
}

// The records a listing shows, from one read of every slot the in-place check needs as well.
std::vector<RioFile> own_unit_files(MemUnit mem_unit, UnitSlots const& unit, spdlog::logger& log)
{
    std::vector<RioFile> records;
    // slot 0 is no listing's
    for (std::size_t slot = 1; slot < unit.slots.size(); ++slot)
        if (unit.slots[slot]) records.push_back(*unit.slots[slot]);
    log.info("list_playlist_songs: files_local (mem_unit={}) count={}, file_nos=[{}]", mem_unit,
             records.size(), fmt::join(file_nos_of(records), ", "));
    return records;
}

// Songs on a unit that cannot be read simply come out as not found.
asio::awaitable<std::vector<RioFile>> other_unit_files(Transport& transport, MemUnit mem_unit,
                                                       spdlog::logger& log)
{
    // Stays empty only when the listing failed, which keeps a unit that cannot be read apart from
    // one that holds no files.
    std::optional<std::vector<RioFile>> records;
    std::string failure;
    try {
        records = co_await list_files(transport, mem_unit);
    } catch (SabloError const& e) {
        failure = e.what();
    }
    if (!records) {
        log.info("list_playlist_songs: cannot list files on mem_unit={} ({}), skipping remote lookup",
                 mem_unit, failure);
        co_return std::vector<RioFile>{};
    }
    log.info("list_playlist_songs: files_remote (mem_unit={}) count={}, file_nos=[{}]", mem_unit,
             records->size(), fmt::join(file_nos_of(*records), ", "));
    co_return std::move(*records);
}

}   // namespace

// Gives an entry's song only when its two hints agree: the flags say own or other unit, and the
// number's range says internal memory or SD card. For a playlist in internal memory, 0x4005 with
// flags 0, 0, 0 is file 5 there. The same number with flags 0, 0, 1 points to the other unit by
// its flags but to internal memory by its range, so the result is empty, as it is for any other
// flag pattern.
std::optional<SongRef> agreed_song_of(PlaylistEntry const& entry, MemUnit playlist_mem_unit)
{
    constexpr std::array<std::uint8_t, 3> kOwnUnit{0, 0, 0};
    constexpr std::array<std::uint8_t, 3> kOtherUnit{0, 0, 1};
    MemUnit flagged = 0;
    if (entry.sflags == kOwnUnit)
        flagged = playlist_mem_unit;
    else if (entry.sflags == kOtherUnit)
        flagged = other_mem_unit(playlist_mem_unit);
    else
        return std::nullopt;
    bool const internal = entry.rio_num >= kRioNumInternalOffset;
    auto const numbered = internal ? kInternalMemory : kSdCard;
    if (flagged != numbered) return std::nullopt;
    return SongRef{internal ? entry.rio_num - kRioNumInternalOffset : entry.rio_num, numbered};
}

// Can be called again for the same unit: the records are merged, and of two with the same number
// the one added last is kept.
void UnitRecords::add(MemUnit mem_unit, std::vector<RioFile> records)
{
    auto& table = units_[mem_unit];
    table.reserve(table.size() + records.size());
    for (auto& record : records) {
        auto const file_no = record.file_no;
        table.insert_or_assign(file_no, std::move(record));
    }
}

// Does nothing when the unit or the number is not in the tables.
void UnitRecords::remove(SongRef song)
{
    if (auto const unit = units_.find(song.mem_unit); unit != units_.end()) unit->second.erase(song.file_no);
}

// The pointer leads to the table's own record, so it must not be used once that record is removed.
RioFile const* UnitRecords::find(MemUnit mem_unit, std::uint32_t file_no) const
{
    auto const unit = units_.find(mem_unit);
    if (unit == units_.end()) return nullptr;
    auto const hit = unit->second.find(file_no);
    return hit == unit->second.end() ? nullptr : &hit->second;
}

// Finds the song an entry means among the records added. When flags and number agree, that song
// alone counts: if it is gone the entry has no target, even if another unit holds a file of the
// same number. When they disagree, the flagged unit is searched first, with the offset taken off
// and then with the number as stored. For a playlist in internal memory, 0x4005 flagged as the
// other unit tries 5 and 0x4005 there, then 5 and 0x4005 in internal memory.
std::optional<SongRef> UnitRecords::target_of(PlaylistEntry const& entry, MemUnit playlist_mem_unit) const
{
    if (auto const agreed = agreed_song_of(entry, playlist_mem_unit)) {
        if (!find(agreed->mem_unit, agreed->file_no)) return std::nullopt;
        return agreed;
    }
    auto const rio_num = entry.rio_num;
    // Comes out as 0 for a number below the offset; the loop skips that key, leaving only the
    // number as stored.
    auto const file_no = file_no_of_rio_num(rio_num);
    auto const own = playlist_mem_unit;
    auto const other = other_mem_unit(own);
    // Only a third flag of exactly 1 puts the other unit first; any other value starts with the
    // playlist's own unit.
    bool const flagged_other = entry.sflags[2] == 1;
    for (MemUnit const mem_unit : {flagged_other ? other : own, flagged_other ? own : other})
        for (auto const key : {file_no, rio_num})
            if (key != 0 && find(mem_unit, key)) return SongRef{key, mem_unit};
    return std::nullopt;
}

// Makes the entry for a song, or nothing when its number could not be read back from an entry as
// the same song.
std::optional<PlaylistEntry> entry_naming(SongRef song, MemUnit playlist_mem_unit)
{
    constexpr std::uint32_t kEntryNumbers = 1U << 24;
    bool const on_sd = song.mem_unit == kSdCard;
    // an SD number from 0x4000 up is read as an internal song's; past 24 bits it loses its top
    if (on_sd && song.file_no >= kRioNumInternalOffset) return std::nullopt;
    // With the offset 0x4000 the last internal number that fits is 0xFFBFFF, because adding the
    // offset gives 0xFFFFFF, the top of 24 bits.
    if (!on_sd && song.file_no >= kEntryNumbers - kRioNumInternalOffset) return std::nullopt;
    // The flag is relative to the playlist, so one song gets 0 in a playlist on its own unit and 1
    // in a playlist on the other.
    std::uint8_t const other_unit = song.mem_unit != playlist_mem_unit ? 1 : 0;
    return PlaylistEntry{rio_num_of(song.file_no, song.mem_unit), {0, 0, other_unit}};
}

// Matches edits against the resolved targets, not the raw numbers in the entries. An entry with no
// matching edit is copied unchanged, one whose edit has no replacement is dropped, and the others
// are pointed at the replacement on the same unit; the order stays. The result counts the entries
// dropped or replaced. The caller's list is assigned only at the end, so an exception leaves it as
// it was.
std::size_t edit_entries(std::vector<PlaylistEntry>& entries, std::span<std::optional<SongRef> const> targets,
                         std::span<EntryEdit const> edits, MemUnit playlist_mem_unit)
{
    std::vector<PlaylistEntry> kept;
    kept.reserve(entries.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Targets pair with entries by index; an entry beyond the end of targets counts as
        // unresolved and is kept.
        auto const& target = i < targets.size() ? targets[i] : std::nullopt;
        auto const edit = std::find_if(edits.begin(), edits.end(),
                                       [&](EntryEdit const& e) { return target && e.song == *target; });
        if (edit == edits.end()) {
            kept.push_back(entries[i]);
            continue;
        }
        ++changed;
        if (!edit->replacement) continue;
        // only a song this playlist shows needs its copy named here
        SongRef const copy{*edit->replacement, edit->song.mem_unit};
        auto const replacement = entry_naming(copy, playlist_mem_unit);
        if (!replacement) throw SabloError::no_playlist_entry(copy.mem_unit, copy.file_no);
        kept.push_back(*replacement);
    }
    entries = std::move(kept);
    return changed;
}

// Uploads a playlist without entries, using the name as its title too, and returns the number the
// upload gave it.
asio::awaitable<NewPlaylist> create_playlist(Transport& transport, std::string name, MemUnit mem_unit,
                                             WallClock now)
{
    // Serialized first because both the space check and the record need its size.
    auto const content = serialize_fidl({});
    co_await check_free_space(transport, mem_unit, content.size());

    RioFile header;
    header.name = name;
    header.title = name;
    header.size = static_cast<std::uint32_t>(content.size());
    // A clock value that has no form in Unix seconds is stored as 0.
    header.mod_date = unix_seconds(now).value_or(0);
    header.type = kTypePls;
    auto const file_no = co_await upload_file(transport, mem_unit, content, header);
    // The name is copied into one field before it is moved into the last; initializers in braces
    // run from left to right, so the copy is made first.
    co_return NewPlaylist{file_no, header.size, name, std::move(name)};
}

// Appends one entry at the end of the playlist. Entries already there are not compared, so adding
// the same song twice lists it twice.
asio::awaitable<void> add_to_playlist(Transport& transport, std::uint32_t song_file_no, MemUnit song_mem_unit,
                                      std::uint32_t playlist_file_no, MemUnit playlist_mem_unit,
                                      WallClock now)
{
    // Made before anything is transferred, so a song that no entry can name fails without touching
    // the unit.
    auto const entry = entry_naming({song_file_no, song_mem_unit}, playlist_mem_unit);
    if (!entry) throw SabloError::no_playlist_entry(song_mem_unit, song_file_no);
    // The scan behind this call checks the type and also yields the slot and the in-place verdict
    // that the rewrite below needs.
    auto playlist = co_await download_to_rewrite(transport, playlist_mem_unit, playlist_file_no, kTypePls);
    auto entries = parse_fidl(playlist.file.data);
    entries.push_back(*entry);
    co_await rewrite_playlist(transport, playlist_mem_unit, std::move(playlist.file), playlist.in_place,
                              entries, now);
}

namespace {

// An entries' rewrite is no title change: where the card kept the old title, the record goes back to
// its texts and flags as read, so a garbled title stays flagged. Its entries are written either way,
// so a failure here is logged, not thrown.
asio::awaitable<void> keep_flags_beside_the_title_kept(Transport& transport, MemUnit mem_unit,
                                                       std::uint32_t file_no, std::string const& title,
                                                       std::span<std::uint8_t const> content,
                                                       std::span<std::uint8_t const> as_read)
{
    // Set only for a SabloError, which is logged below; other exceptions still reach the caller.
    std::optional<std::string> failure;
    try {
        // Read again from the unit, since only the record held there now shows which title was
        // kept.
        auto const held = co_await find_slot_buffer_by_file_no(transport, mem_unit, file_no);
        // A record that cannot be found ends the check as well, as there is nothing to put back.
        if (!held || holds_title_as_written(*held, title)) co_return;
        playlist_log().info("rewrite_playlist: file_no={} kept its old title: its flags and texts put back",
                            file_no);
        co_await restore_file(transport, mem_unit, file_no, content, as_read);
    } catch (SabloError const& e) {
        failure = e.what();
    }
    if (failure)
        playlist_log().error(
            "rewrite_playlist: file_no={}: the record's flags could not be checked or put back: {}", file_no,
            *failure);
}

// The entries' write, and on a card that keeps the old title the flags put back beside it.
asio::awaitable<void> overwrite_keeping_flags(Transport& transport, MemUnit mem_unit,
                                              DownloadedFile const& playlist,
                                              std::span<std::uint8_t const> content,
                                              std::span<std::uint8_t const> as_read, bool texts_change)
{
    auto const file_no = playlist.record.file_no;
    // If this throws, the flags are not looked at and the error goes to the caller.
    co_await overwrite_file(transport, mem_unit, file_no, content, playlist.record,
                            std::span<std::uint8_t const>(playlist.raw_record));
    // When the write changes neither texts nor flags, a kept title has nothing to be put back
    // beside it, so the extra search for the record is spared.
    if (texts_change)
        co_await keep_flags_beside_the_title_kept(transport, mem_unit, file_no, playlist.record.title,
                                                  content, as_read);
}

}   // namespace

// Replaces the playlist's entries under its existing number. The verdict in in_place has to come
// from a slot scan made for that same number. It and the space check are both settled before the
// first write, so failing either leaves the stored playlist as it was.
asio::awaitable<void> rewrite_playlist(Transport& transport, MemUnit mem_unit, DownloadedFile playlist,
                                       bool in_place, std::span<PlaylistEntry const> entries, WallClock now)
{
    if (!in_place) throw SabloError::not_rewritable_in_place(mem_unit, playlist.record.file_no);
    auto const content = serialize_fidl(entries);
    // The file is rewritten in place, yet the player wants room for a whole new copy.
    co_await check_free_space(transport, mem_unit, content.size());
    // The record goes to the overwrite, and the two raw images below take their size and date from
    // it, so both fields are set first.
    playlist.record.size = static_cast<std::uint32_t>(content.size());
    playlist.record.mod_date = unix_seconds(now).value_or(0);
    auto const file_no = playlist.record.file_no;
    // The write stores the texts as decoded, in UTF-8, with the garbled flag cleared; `as_read` is the
    // record with its new size and date alone, what a card that keeps the old title must be left with.
    auto as_read = playlist.raw_record;
    overwrite_rio_file_fields(as_read, {.size = playlist.record.size, .mod_date = playlist.record.mod_date});
    // This image is only compared with as_read and never sent. A text that decoding changed, or a
    // flag it cleared, makes the two differ, and the comparison below then asks for the title
    // check after the write.
    auto written = as_read;
    overwrite_rio_file_fields(written, {.name = playlist.record.name,
                                        .title = playlist.record.title,
                                        .artist = playlist.record.artist,
                                        .album = playlist.record.album,
                                        .bits = playlist.record.bits});
    // The inner coroutine holds references and spans to the playlist, the content and as_read;
    // awaiting it here keeps them alive in this frame until it ends.
    co_await told_rewrite(
        transport, mem_unit, file_no, playlist.record.size, playlist.slot,
        overwrite_keeping_flags(transport, mem_unit, playlist, content, as_read, written != as_read));
}

// Downloads a playlist and pairs each entry with the song it names. Targets and songs both get one
// element per entry, in the same order, and edit_entries relies on that pairing for the targets. A
// target can be set where the song is empty, when the record found is not an MP3. A failure on the
// playlist's own unit throws, while a failed listing of the other unit only leaves its songs
// unfound.
asio::awaitable<ResolvedPlaylist> resolve_playlist(Transport& transport, std::uint32_t playlist_file_no,
                                                   MemUnit mem_unit)
{
    auto& log = playlist_log();
    ResolvedPlaylist playlist;
    playlist.file = co_await download_file_of_type(transport, mem_unit, playlist_file_no, kTypePls);
    log.info("list_playlist_songs: playlist file_no={}, mem_unit={}, FIDL data size={} bytes",
             playlist_file_no, mem_unit, playlist.file.data.size());
    playlist.entries = read_entries(playlist.file.data, log);
    // One scan serves the in-place verdict, the playlist's slot and the unit's records, so all
    // three describe the same state.
    auto const own_unit = co_await read_unit_slots(transport, mem_unit);
    playlist.in_place = rewritable_in_place(own_unit, playlist_file_no);
    for (std::size_t slot = 0; slot < own_unit.slots.size(); ++slot)
        if (own_unit.slots[slot] && own_unit.slots[slot]->file_no == playlist_file_no)
            playlist.file.slot = static_cast<std::uint16_t>(slot);
    // Both units are added before the first lookup, because target_of may fall back from one to
    // the other.
    UnitRecords records;
    records.add(mem_unit, own_unit_files(mem_unit, own_unit, log));
    records.add(other_mem_unit(mem_unit),
                co_await other_unit_files(transport, other_mem_unit(mem_unit), log));

    auto const& entries = playlist.entries;
    playlist.songs.reserve(entries.size());
    playlist.targets.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto const target = records.target_of(entries[i], mem_unit);
        playlist.targets.push_back(target);
        // A target is only given for a record these tables hold, so null here means the entry was
        // not resolved.
        auto const* record = target ? records.find(target->mem_unit, target->file_no) : nullptr;
        if (!record) {
            auto const rio_num = entries[i].rio_num;
            log.warn(
                "list_playlist_songs: entry[{}] rio_num=0x{:06x} (file_no={} or {}) not found in either "
                "mem_unit",
                i, rio_num, file_no_of_rio_num(rio_num), rio_num);
            // An empty element instead of none keeps songs in step with entries.
            playlist.songs.emplace_back();
        } else if (record->type != kTypeMpg3) {
            log.warn("list_playlist_songs: entry[{}] file_no={} is not MP3 (type=0x{:x}), skipped", i,
                     record->file_no, record->type);
            playlist.songs.emplace_back();
        } else {
            playlist.songs.emplace_back(LocatedSong{rio_file_to_song(*record), target->mem_unit});
        }
    }
    co_return playlist;
}

// Returns just the songs that were found. Entries without a record, or whose record is not an MP3,
// are left out, so a position in the result need not be the entry's position in the playlist.
asio::awaitable<std::vector<LocatedSong>> list_playlist_songs(Transport& transport,
                                                              std::uint32_t playlist_file_no,
                                                              MemUnit mem_unit)
{
    auto const playlist = co_await resolve_playlist(transport, playlist_file_no, mem_unit);
    std::vector<LocatedSong> songs;
    songs.reserve(playlist.entries.size());
    for (auto const& song : playlist.songs)
        if (song) songs.push_back(*song);
    playlist_log().info("list_playlist_songs: returning {} songs", songs.size());
    co_return songs;
}

// Returns the number the playlist is kept under afterwards: the same one when nothing needed
// repair or the rewrite in place held, another when a new copy had to be made.
asio::awaitable<std::uint32_t> repair_playlist_encoding(Transport& transport, std::uint32_t file_no,
                                                        MemUnit mem_unit, WallClock now)
{
    auto found = co_await find_to_rewrite(transport, mem_unit, file_no, kTypePls);
    // a name read as Western keeps the bytes it was written in: told before anything is downloaded
    if (repair_leaves_alone(parse_rio_file(found.raw))) co_return file_no;
    // Tested after the check above, so a playlist that needs no repair succeeds even where it
    // could not be rewritten in place.
    if (!found.in_place) throw SabloError::not_rewritable_in_place(mem_unit, file_no);
    auto source = co_await download_found(transport, mem_unit, file_no, std::move(found));
    // Writing the record through the template clears bit 0 and stores the decoded texts as UTF-8;
    // a card that keeps the old title gets a new copy, as a song's repair does.
    auto new_record = source.file.record;
    new_record.bits &= ~kBitsNeedsRepair;
    new_record.mod_date = unix_seconds(now).value_or(0);
    // The new record is a separate copy, so it and the source can both be moved into the same
    // call.
    auto const kept_under = co_await rewrite_with_fallback(transport, mem_unit, file_no,
                                                           std::move(new_record), std::move(source));
    co_return kept_under;
}

}   // namespace sablo::core
