#include "sablo/core/api/playlist.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/slot_scan.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/fidl.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "unix_seconds.hpp"

namespace sablo::core {
namespace {

spdlog::logger& playlist_log()
{
    static auto const log = logger("sablo_core::api::playlist");
    return *log;
}

constexpr std::size_t kLoggedHeadBytes = 16;

using FileTable = std::unordered_map<std::uint32_t, RioFile>;

// Later records of a number replace earlier ones.
FileTable table_of(std::vector<RioFile> records)
{
    FileTable table;
    table.reserve(records.size());
    for (auto& record : records) {
        auto const file_no = record.file_no;
        table.insert_or_assign(file_no, std::move(record));
    }
    return table;
}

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
    return rio_num >= kRioNumInternalOffset ? rio_num - kRioNumInternalOffset : 0;
}

struct Probe {
    FileTable const* table;
    MemUnit mem_unit;
    std::uint32_t key;
};

}   // namespace

asio::awaitable<NewPlaylist> create_playlist(Transport& transport, std::string name, MemUnit mem_unit,
                                             WallClock now)
{
    auto const content = serialize_fidl({});
    co_await check_free_space(transport, mem_unit, content.size());

    RioFile header;
    header.name = name;
    header.title = name;
    header.size = static_cast<std::uint32_t>(content.size());
    header.mod_date = unix_seconds(now).value_or(0);
    header.type = kTypePls;
    auto const file_no = co_await upload_file(transport, mem_unit, content, header);
    co_return NewPlaylist{file_no, header.size, name, std::move(name)};
}

asio::awaitable<void> add_to_playlist(Transport& transport, std::uint32_t song_file_no, MemUnit song_mem_unit,
                                      std::uint32_t playlist_file_no, MemUnit playlist_mem_unit,
                                      WallClock now)
{
    std::array<std::uint8_t, 3> const sflags{
        0, 0, song_mem_unit != playlist_mem_unit ? std::uint8_t{1} : std::uint8_t{0}};
    auto playlist = co_await download_file(transport, playlist_mem_unit, playlist_file_no);
    auto const rio_num = song_mem_unit == kSdCard ? song_file_no : song_file_no + kRioNumInternalOffset;
    auto const content = append_to_fidl(playlist.data, rio_num, sflags);
    // The file is rewritten in place, yet the player wants room for a whole new copy.
    co_await check_free_space(transport, playlist_mem_unit, content.size());

    playlist.record.size = static_cast<std::uint32_t>(content.size());
    playlist.record.mod_date = unix_seconds(now).value_or(0);
    co_await overwrite_file(transport, playlist_mem_unit, playlist_file_no, content, playlist.record,
                            std::span<std::uint8_t const>(playlist.raw_record));
}

asio::awaitable<std::vector<LocatedSong>> list_playlist_songs(Transport& transport,
                                                              std::uint32_t playlist_file_no,
                                                              MemUnit mem_unit)
{
    auto& log = playlist_log();
    auto const content = (co_await download_file(transport, mem_unit, playlist_file_no)).data;
    log.info("list_playlist_songs: playlist file_no={}, mem_unit={}, FIDL data size={} bytes",
             playlist_file_no, mem_unit, content.size());

    std::vector<PlaylistEntry> entries;
    try {
        entries = parse_fidl(content);
    } catch (SabloError const& e) {
        auto const head = std::span(content).first(std::min(content.size(), kLoggedHeadBytes));
        log.warn("list_playlist_songs: FIDL parse failed: {}. First 16 bytes: [{}]", e.what(),
                 fmt::join(head, ", "));
        throw;
    }
    log.info("list_playlist_songs: FIDL parsed, nsongs={}, entries={}", entries.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        log.info("  entry[{}]: rio_num=0x{:06x}, file_no={}, sflags=[{}]", i, entries[i].rio_num,
                 file_no_of_rio_num(entries[i].rio_num), fmt::join(entries[i].sflags, ", "));

    auto const local_records = co_await list_files(transport, mem_unit);
    log.info("list_playlist_songs: files_local (mem_unit={}) count={}, file_nos=[{}]", mem_unit,
             local_records.size(), fmt::join(file_nos_of(local_records), ", "));
    auto const own = table_of(local_records);

    auto const other_unit = other_mem_unit(mem_unit);
    FileTable other;
    std::optional<std::vector<RioFile>> remote_records;
    std::string remote_failure;
    try {
        remote_records = co_await list_files(transport, other_unit);
    } catch (SabloError const& e) {
        remote_failure = e.what();
    }
    if (remote_records) {
        log.info("list_playlist_songs: files_remote (mem_unit={}) count={}, file_nos=[{}]", other_unit,
                 remote_records->size(), fmt::join(file_nos_of(*remote_records), ", "));
        other = table_of(std::move(*remote_records));
    } else {
        // Songs on a unit that cannot be read simply come out as not found.
        log.info("list_playlist_songs: cannot list files on mem_unit={} ({}), skipping remote lookup",
                 other_unit, remote_failure);
    }

    std::vector<LocatedSong> songs;
    songs.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto const r = entries[i].rio_num;
        auto const k = file_no_of_rio_num(r);
        // An entry flagged as the other unit's song is the other unit's first, as the player reads
        // it; otherwise a song of the own unit with the same number would stand in for it.
        bool const flagged_other = entries[i].sflags[2] == 1;
        std::array<Probe, 4> const probes = flagged_other ? std::array<Probe, 4>{{{&other, other_unit, k},
                                                                                  {&other, other_unit, r},
                                                                                  {&own, mem_unit, k},
                                                                                  {&own, mem_unit, r}}}
                                                          : std::array<Probe, 4>{{{&own, mem_unit, k},
                                                                                  {&own, mem_unit, r},
                                                                                  {&other, other_unit, k},
                                                                                  {&other, other_unit, r}}};
        RioFile const* found = nullptr;
        std::uint8_t found_unit = 0;
        for (auto const& probe : probes) {
            if (probe.table->empty()) continue;
            if (auto const hit = probe.table->find(probe.key); hit != probe.table->end()) {
                found = &hit->second;
                found_unit = probe.mem_unit;
                break;
            }
        }
        if (!found) {
            log.warn(
                "list_playlist_songs: entry[{}] rio_num=0x{:06x} (file_no={} or {}) not found in either "
                "mem_unit",
                i, r, k, r);
        } else if (found->type != kTypeMpg3) {
            log.warn("list_playlist_songs: entry[{}] file_no={} is not MP3 (type=0x{:x}), skipped", i,
                     found->file_no, found->type);
        } else {
            songs.push_back({rio_file_to_song(*found), found_unit});
        }
    }
    log.info("list_playlist_songs: returning {} songs", songs.size());
    co_return songs;
}

asio::awaitable<void> repair_playlist_encoding(Transport& transport, std::uint32_t file_no, MemUnit mem_unit,
                                               WallClock now)
{
    auto playlist = co_await download_file(transport, mem_unit, file_no);
    // Writing the record through the template clears bit 0 and stores the decoded texts as UTF-8.
    playlist.record.mod_date = unix_seconds(now).value_or(0);
    co_await overwrite_file(transport, mem_unit, file_no, playlist.data, playlist.record,
                            std::span<std::uint8_t const>(playlist.raw_record));
}

}   // namespace sablo::core
