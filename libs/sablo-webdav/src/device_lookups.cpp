/*
 * Finds songs and playlists on the player by the names the share gives them, and stores uploaded
 * songs. Each lookup reads the records of one unit or of both anew, turns them into members and
 * lets find_member choose among these by the names last listed. The choice comes back as an index
 * into the members, which the callers carry over to their own list. A unit that cannot be read is
 * passed over, so a lookup finds nothing there instead of failing.
 */
#include "device_lookups.hpp"

#include <span>
#include <unordered_map>

#include "errors.hpp"
#include "record_key.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/upload_file.hpp"
#include "sablo/core/api/upload_header.hpp"
#include "sablo/core/error.hpp"
#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {

// Nothing stands for a unit that could not be read, an empty vector for one that was read and
// holds no records; the error's text is dropped.
asio::awaitable<std::optional<std::vector<core::RioFile>>> try_list_files(core::Transport& transport,
                                                                          core::MemUnit mem_unit)
{
    try {
        auto records = co_await core::list_files(transport, mem_unit);
        co_return records;
    } catch (core::SabloError const&) {
        co_return std::nullopt;
    }
}

// Other kinds of record are left out, so a member's index is not its record's: for a playlist,
// song A and song B the members are A at 0 and B at 1, the records at 1 and 2.
std::vector<Member> song_members(std::vector<core::RioFile> const& records, core::MemUnit mem_unit)
{
    std::vector<Member> members;
    for (auto const& record : records)
        if (record.type == core::kTypeMpg3)
            members.push_back({rio_name_to_filename(record.name), record.file_no, mem_unit, record.size,
                               record.time, record.mod_date});
    return members;
}

asio::awaitable<std::vector<core::LocatedSong>> list_all_songs(core::Transport& transport)
{
    std::vector<core::LocatedSong> songs;
    // Internal memory comes before the card, and a unit that fails is skipped without losing the
    // songs of the other.
    for (core::MemUnit const mem_unit : {core::kInternalMemory, core::kSdCard}) {
        auto const records = co_await try_list_files(transport, mem_unit);
        if (!records) continue;
        for (auto const& record : *records)
            if (record.type == core::kTypeMpg3) songs.push_back({core::rio_file_to_song(record), mem_unit});
    }
    co_return songs;
}

asio::awaitable<std::optional<core::LocatedSong>> find_any_unit_song(core::Transport& transport,
                                                                     std::string_view file_name,
                                                                     FolderNames const& listed)
{
    auto songs = co_await list_all_songs(transport);
    auto const members = playlist_members(songs);
    keep_reachable(listed, members);
    auto const found = find_member(members, file_name, listed);
    if (!found) co_return std::nullopt;
    // The index fits `songs`, as playlist_members leaves none out and keeps their order.
    co_return std::move(songs[*found]);
}

asio::awaitable<std::optional<core::RioFile>> find_song(core::Transport& transport, core::MemUnit mem_unit,
                                                        std::string_view file_name, FolderNames const& listed)
{
    auto records = co_await try_list_files(transport, mem_unit);
    if (!records) co_return std::nullopt;
    auto const members = song_members(*records, mem_unit);
    keep_reachable(listed, members);
    auto const found = find_member(members, file_name, listed);
    if (!found) co_return std::nullopt;
    // Goes back from member to record by file number, because the indexes differ. The number is
    // enough here, as all the records come from one unit; the type is tested again so that only a
    // song can match.
    for (auto& record : *records)
        if (record.type == core::kTypeMpg3 && record.file_no == members[*found].file_no)
            co_return std::move(record);
    // The members were made from these same records, so the loop has already returned; a coroutine
    // with a result must still not run off its end.
    co_return std::nullopt;
}

asio::awaitable<std::optional<std::uint32_t>> find_song_file_no(core::Transport& transport,
                                                                core::MemUnit mem_unit,
                                                                std::string_view file_name,
                                                                FolderNames const& listed)
{
    auto const song = co_await find_song(transport, mem_unit, file_name, listed);
    if (!song) co_return std::nullopt;
    co_return song->file_no;
}

asio::awaitable<std::vector<NamedPlaylist>> list_playlists(core::Transport& transport)
{
    std::vector<NamedPlaylist> found;
    for (core::MemUnit const mem_unit : {core::kInternalMemory, core::kSdCard}) {
        auto const records = co_await try_list_files(transport, mem_unit);
        if (!records) continue;
        // A playlist keeps its record's name as it stands, while a song's goes through
        // rio_name_to_filename.
        for (auto const& record : *records)
            if (record.type == core::kTypePls)
                found.push_back({record.name, record.file_no, mem_unit, record.size, record.mod_date});
    }
    co_return found;
}

std::vector<Member> playlist_members(std::vector<core::LocatedSong> const& songs)
{
    std::vector<Member> members;
    members.reserve(songs.size());
    // Counts how often each record has come up so far, so that a song listed twice gives two
    // distinct members. File 7 of internal memory, file 7 of the card and file 7 of internal
    // memory again get 0, 0 and 1, as the key takes in the unit.
    std::unordered_map<std::uint64_t, std::uint32_t> seen;
    for (auto const& located : songs)
        members.push_back({rio_name_to_filename(located.song.name), located.song.file_no, located.mem_unit,
                           located.song.size, located.song.time, located.song.mod_date,
                           seen[record_key(located.mem_unit, located.song.file_no)]++});
    return members;
}

// Nothing is filtered out, which lets find_playlist use a member's index on its own list. The 0
// stands where a song has its length.
std::vector<Member> playlist_folder_members(std::vector<NamedPlaylist> const& playlists)
{
    std::vector<Member> members;
    members.reserve(playlists.size());
    for (auto const& playlist : playlists)
        members.push_back(
            {playlist.name, playlist.file_no, playlist.mem_unit, playlist.size, 0, playlist.mod_date});
    return members;
}

asio::awaitable<std::optional<PlaylistRef>> find_playlist(core::Transport& transport, std::string_view name,
                                                          FolderNames const& listed)
{
    auto const found = co_await list_playlists(transport);
    auto const members = playlist_folder_members(found);
    keep_reachable(listed, members);
    auto const index = find_member(members, name, listed);
    if (!index) co_return std::nullopt;
    co_return PlaylistRef{found[*index].file_no, found[*index].mem_unit};
}

// The name and the body are taken by value so that the coroutine owns them: `bytes` and `audio`
// only point into `body` and must stay valid across every co_await until the upload ends.
asio::awaitable<std::uint32_t> upload_song_bytes(core::Transport& transport, core::MemUnit mem_unit,
                                                 std::string file_name, std::string body)
{
    if (body.empty()) throw empty_upload();
    auto const bytes = std::span(reinterpret_cast<std::uint8_t const*>(body.data()), body.size());
    // A declared tag longer than the body counts as no tag (the header builder's rule).
    auto const header = core::build_upload_header(bytes, file_name, core::UploadTextOptions{});
    // Only what follows the leading tag is sent: of a 5000-byte body with an id3v2_size of 1000,
    // the last 4000 bytes are checked for space and uploaded. The offset must not exceed the
    // body's size, or subspan is undefined.
    auto const audio = bytes.subspan(header.id3v2_size);
    // Asked before the upload starts, so that an error from the check ends the call with nothing
    // sent.
    co_await core::check_free_space(transport, mem_unit, audio.size());
    auto const file_no = co_await core::upload_file(transport, mem_unit, audio, header.record);
    co_return file_no;
}

}   // namespace sablo::webdav
