#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/handshake.hpp"   // WallClock
#include "sablo/core/api/song.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"

// Playlist files on the player: an empty one created, one song appended, the songs read back,
// the record rewritten in UTF-8. The caller holds the device slot for each whole call; `now`
// replaces the system clock in tests.
namespace sablo::core {

struct NewPlaylist {
    std::uint32_t file_no = 0;   // the number the player gave the file
    std::uint32_t size = 0;      // 12: an empty playlist
    std::string name{};          // as given, not cut to the record's 64 bytes
    std::string title{};

    friend bool operator==(NewPlaylist const&, NewPlaylist const&) = default;
};

// A song of a playlist and the memory unit on whose listing it was found.
struct LocatedSong {
    Song song{};
    MemUnit mem_unit = 0;

    friend bool operator==(LocatedSong const&, LocatedSong const&) = default;
};

// A file by its number and the unit that holds it.
struct SongRef {
    std::uint32_t file_no = 0;
    MemUnit mem_unit = 0;

    friend bool operator==(SongRef const&, SongRef const&) = default;
};

// Records of the units by number, as one read of each found them: what playlist entries point to.
class UnitRecords {
public:
    // Later records of a number replace earlier ones.
    void add(MemUnit mem_unit, std::vector<RioFile> records);
    void remove(SongRef song);
    RioFile const* find(MemUnit mem_unit, std::uint32_t file_no) const;
    // The file an entry shows. An entry whose number and flags agree is looked up on that unit
    // alone: were its song deleted, the other unit's song of the same number would otherwise stand
    // in for it. Any other entry's number is tried as a plain file number and as itself, on the
    // playlist's own unit first; flagged as the other unit's song, on the other unit first, as the
    // player reads it. Nothing when no record matches.
    std::optional<SongRef> target_of(PlaylistEntry const& entry, MemUnit playlist_mem_unit) const;

private:
    std::map<MemUnit, std::unordered_map<std::uint32_t, RioFile>> units_;
};

// The one entry that names `song` in a playlist on `playlist_mem_unit`: the number of the song's
// unit (plus 0x4000 off the SD card) and the flags of its unit beside the playlist's. Nothing when
// such an entry would read back as another song: an SD number from 0x4000 up, or a number past the
// entry's 24 bits.
std::optional<PlaylistEntry> entry_naming(SongRef song, MemUnit playlist_mem_unit);

// A song leaving the playlists, or moving to another number on its unit.
struct EntryEdit {
    SongRef song{};
    std::optional<std::uint32_t> replacement{};
};

// Which entries a song's removal or move touches, for every caller: those that show it (`targets`,
// one per entry, from UnitRecords::target_of), whatever their flags. Each is dropped, or replaced in
// its place by the entry_naming of the replacement in a playlist on `playlist_mem_unit`. Throws the
// no_playlist_entry error, before changing anything, when a song it shows has a replacement no
// entry can name. Returns how many entries changed.
std::size_t edit_entries(std::vector<PlaylistEntry>& entries, std::span<std::optional<SongRef> const> targets,
                         std::span<EntryEdit const> edits, MemUnit playlist_mem_unit);

// A playlist as read, and where each of its entries points.
struct ResolvedPlaylist {
    DownloadedFile file{};
    std::vector<PlaylistEntry> entries{};
    std::vector<std::optional<LocatedSong>> songs{};   // one per entry: nothing when it names no song
    std::vector<std::optional<SongRef>> targets{};     // one per entry: the file it shows, of any type
    bool in_place = false;                             // rewritable_in_place on its unit as read
};

// The unit a playlist's entries may point to besides its own: 1 for unit 0, else 0.
constexpr MemUnit other_mem_unit(MemUnit mem_unit) noexcept
{
    return mem_unit == 0 ? 1 : 0;
}

// The song an entry names when its number and its flags agree on the unit: a number of 0x4000 and
// above names the internal memory, a lower one the SD card; flags 00 00 00 name the playlist's own
// unit, 00 00 01 the other. Nothing when they disagree.
std::optional<SongRef> agreed_song_of(PlaylistEntry const& entry, MemUnit playlist_mem_unit);

// Stores an empty playlist after checking the unit has room for it.
asio::awaitable<NewPlaylist> create_playlist(Transport& transport, std::string name, MemUnit mem_unit,
                                             WallClock now = {});

// Appends one song to a playlist, rewriting the playlist file in place. Neither the song nor
// duplicate entries are checked; a song no entry can name is refused before anything is read, a
// playlist that cannot be rewritten in place before anything is written.
asio::awaitable<void> add_to_playlist(Transport& transport, std::uint32_t song_file_no, MemUnit song_mem_unit,
                                      std::uint32_t playlist_file_no, MemUnit playlist_mem_unit,
                                      WallClock now = {});

// The songs that a playlist's entries point to, in playlist order; entries that name no song are
// left out. An entry whose number and flags agree is looked up on that unit alone, so a deleted
// song is never stood in for by another unit's song of the same number.
asio::awaitable<std::vector<LocatedSong>> list_playlist_songs(Transport& transport,
                                                              std::uint32_t playlist_file_no,
                                                              MemUnit mem_unit);

// The same reading, keeping the playlist file and every entry beside the song it resolves to.
asio::awaitable<ResolvedPlaylist> resolve_playlist(Transport& transport, std::uint32_t playlist_file_no,
                                                   MemUnit mem_unit);

// Writes a playlist read with download_file back in place with these entries: a fresh file, its
// record's size and mod_date updated, its texts as decoded (in UTF-8) with bit 0 cleared, and every
// other record byte as read; on a card that keeps the old title the texts and flags stay as read, as
// a garbled title keeps its flag. The player wants room for
// a whole new copy first. `in_place` is rewritable_in_place on the unit as read under this hold;
// without it nothing is written and the not_rewritable_in_place error is thrown.
asio::awaitable<void> rewrite_playlist(Transport& transport, MemUnit mem_unit, DownloadedFile playlist,
                                       bool in_place, std::span<PlaylistEntry const> entries,
                                       WallClock now = {});

// Rewrites a playlist with its own content so its record gets bit 0 cleared and UTF-8 texts, in
// place where that takes, else as a new copy that replaces it (rewrite_with_fallback); a playlist
// that cannot be rewritten in place is refused with the not_rewritable_in_place error. Answers the
// number the playlist is held under once written.
asio::awaitable<std::uint32_t> repair_playlist_encoding(Transport& transport, std::uint32_t file_no,
                                                        MemUnit mem_unit, WallClock now = {});

}   // namespace sablo::core
