/*
 * Turns a disagreement between a recorded library and a simulated player into readable sentences.
 * PlayerView::of parses both units into a snapshot, and LibraryModel::differences walks that
 * snapshot against the model. Songs are matched by unit and content bytes, playlists by unit and
 * file number; a playlist entry is followed from its number to the file there, and from that
 * file's content to the model's song. The model learns nothing from a snapshot, so a caller must
 * apply each change to the model, and take a new snapshot, before comparing.
 */
#pragma once
// What the user did to the player, kept apart from the player, and a comparison of the two: the
// songs the user stored and did not delete, with the texts last written to them, and the songs
// each playlist was given, in order.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sablo/core/api/playlist.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/sim/player.hpp"

namespace sablo::test {

struct ModelSong {
    // The model's own key, unrelated to the file number the player gives the song.
    int id = 0;
    core::MemUnit unit = 0;
    std::vector<std::uint8_t> content;   // unique per song: the song is found by it, whatever its number
    std::string name;                    // the record's name, "D:\..."
    std::string title;                   // as last written
};

struct ModelPlaylist {
    core::MemUnit unit = 0;
    std::uint32_t file_no = 0;   // rewrites keep a playlist's number
    std::string name;
    std::vector<int> songs;   // song ids, in entry order
};

// One file as the player holds it now.
struct HeldFile {
    core::RioFile record;
    std::vector<std::uint8_t> content;
};

// Both units as the player holds them, read from the device side: no wire traffic.
struct PlayerView {
    // Indexed directly by memory unit, so a unit used here must be 0 or 1.
    std::array<std::vector<HeldFile>, 2> units;

    // Copies the contents, so the view does not follow later changes on the player.
    static PlayerView of(sim::Player const& player)
    {
        PlayerView view;
        for (core::MemUnit unit : {core::kInternalMemory, core::kSdCard})
            for (auto const& file : player.files(unit))
                view.units[unit].push_back({core::parse_rio_file(file.record), file.content});
        return view;
    }

    // The type must match as well as the number. The pointer leads into this view and lasts no
    // longer than it does.
    HeldFile const* by_number(core::MemUnit unit, std::uint32_t file_no, std::uint32_t type) const
    {
        for (auto const& file : units[unit])
            if (file.record.file_no == file_no && file.record.type == type) return &file;
        return nullptr;
    }
    // When a unit holds the same bytes twice, the first copy in the player's order is returned.
    HeldFile const* by_content(core::MemUnit unit, std::vector<std::uint8_t> const& content) const
    {
        for (auto const& file : units[unit])
            if (file.record.type == core::kTypeMpg3 && file.content == content) return &file;
        return nullptr;
    }
};

class LibraryModel {
public:
    std::map<int, ModelSong> songs;
    std::vector<ModelPlaylist> playlists;

    // An id already in the map keeps its earlier song, since emplace does not overwrite.
    void add_song(ModelSong song) { songs.emplace(song.id, std::move(song)); }

    // Takes out every occurrence: deleting 4 turns [4, 7, 4] into [7]. The id comes by value, so a
    // caller may pass the key of the very element erased here; an unknown id changes nothing.
    void delete_song(int id)
    {
        songs.erase(id);
        for (auto& playlist : playlists)
            std::erase(playlist.songs, id);
    }

    // The same bytes on the other unit do not count, so a song on the wrong unit is reported as
    // not stored there.
    ModelSong const* song_on(core::MemUnit unit, std::vector<std::uint8_t> const& content) const
    {
        for (auto const& [id, song] : songs)
            if (song.unit == unit && song.content == content) return &song;
        return nullptr;
    }

    // Works for an id no longer in the map too, giving "#12(deleted)" instead of "#12 'title'".
    std::string describe(int id) const
    {
        auto const found = songs.find(id);
        return found == songs.end() ? fmt::format("#{}(deleted)", id)
                                    : fmt::format("#{} '{}'", id, found->second.title);
    }

    // Every way the player differs from what the user did; empty when they agree.
    std::vector<std::string> differences(PlayerView const& view) const
    {
        std::vector<std::string> found;
        for (core::MemUnit unit : {core::kInternalMemory, core::kSdCard})
            compare_songs(view, unit, found);
        for (auto const& playlist : playlists)
            compare_playlist(view, playlist, found);
        // The loop above starts from the model and cannot see a playlist that exists on the player
        // alone, so this one goes the other way.
        for (core::MemUnit unit : {core::kInternalMemory, core::kSdCard})
            for (auto const& file : view.units[unit])
                if (file.record.type == core::kTypePls &&
                    std::none_of(playlists.begin(), playlists.end(), [&](ModelPlaylist const& p) {
                        return p.unit == unit && p.file_no == file.record.file_no;
                    }))
                    found.push_back(fmt::format("unit {} holds playlist #{} '{}' that nobody created", unit,
                                                file.record.file_no, file.record.title));
        return found;
    }

private:
    void compare_songs(PlayerView const& view, core::MemUnit unit, std::vector<std::string>& found) const
    {
        // Copies seen per song id, which tells a missing song (0) from one stored twice (2).
        std::map<int, int> copies;
        for (auto const& file : view.units[unit]) {
            if (file.record.type != core::kTypeMpg3) continue;
            auto const* song = song_on(unit, file.content);
            if (!song) {
                found.push_back(fmt::format("unit {} holds #{} '{}', a song the user did not store there",
                                            unit, file.record.file_no, file.record.title));
                continue;
            }
            ++copies[song->id];
            if (file.record.title != song->title)
                found.push_back(fmt::format("song {} on unit {} reads title '{}'", describe(song->id), unit,
                                            file.record.title));
            if (file.record.name != song->name)
                found.push_back(fmt::format("song {} on unit {} reads name '{}', written '{}'",
                                            describe(song->id), unit, file.record.name, song->name));
        }
        // A song the walk never met has no counter yet; operator[] creates it as 0, which reads as
        // gone.
        for (auto const& [id, song] : songs) {
            if (song.unit != unit) continue;
            if (copies[id] == 0)
                found.push_back(
                    fmt::format("song {} is gone from unit {}, nobody deleted it", describe(id), unit));
            if (copies[id] > 1)
                found.push_back(
                    fmt::format("song {} is held {} times on unit {}", describe(id), copies[id], unit));
        }
    }

    void compare_playlist(PlayerView const& view, ModelPlaylist const& playlist,
                          std::vector<std::string>& found) const
    {
        auto const* file = view.by_number(playlist.unit, playlist.file_no, core::kTypePls);
        if (!file) {
            found.push_back(fmt::format("playlist '{}' (#{} on unit {}) is gone", playlist.name,
                                        playlist.file_no, playlist.unit));
            return;
        }
        if (file->record.title != playlist.name)
            found.push_back(fmt::format("playlist '{}' reads title '{}'", playlist.name, file->record.title));
        // Every entry adds one line, even one that leads to no song, so positions stay comparable.
        // The placeholder texts differ from anything describe returns and therefore always surface
        // as a difference.
        std::vector<std::string> held;
        for (auto const& entry : core::parse_fidl(file->content)) {
            auto const ref = core::agreed_song_of(entry, playlist.unit);
            if (!ref) {
                held.push_back(fmt::format("rio_num 0x{:x} with disagreeing flags", entry.rio_num));
                continue;
            }
            // The entry names a number, but identity lies in the content: a number reused by
            // another song shows up here as that other song.
            auto const* target = view.by_number(ref->mem_unit, ref->file_no, core::kTypeMpg3);
            ModelSong const* song = target ? song_on(ref->mem_unit, target->content) : nullptr;
            if (!target)
                held.push_back(
                    fmt::format("#{} on unit {} where no song is (the next song stored there joins)",
                                ref->file_no, ref->mem_unit));
            else if (!song)
                held.push_back(fmt::format("#{} on unit {}: '{}', never added", ref->file_no, ref->mem_unit,
                                           target->record.title));
            else
                held.push_back(describe(song->id));
        }
        std::vector<std::string> added;
        for (auto const id : playlist.songs)
            added.push_back(describe(id));
        // Order and repeats count: [3, 5] against [5, 3] is a difference. The ids inside the texts
        // keep two songs with equal titles apart.
        if (held != added)
            found.push_back(fmt::format("playlist '{}' (unit {}) holds [{}], was given [{}]", playlist.name,
                                        playlist.unit, fmt::join(held, ", "), fmt::join(added, ", ")));
    }
};

}   // namespace sablo::test
