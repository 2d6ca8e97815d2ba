/*
 * Compares what a unit holds under a file number with what a listing showed there, so a number
 * that now belongs to another file is caught by an error before its record is used.
 */
#include "sablo/core/api/listed_song.hpp"

#include "sablo/core/api/file_records.hpp"
#include "sablo/core/error.hpp"

namespace sablo::core {

bool is_listed_song(RioFile const& held, ListedSong const& listed)
{
    // The title must match; name and size are compared only when the listing carried them.
    return shown_title(held) == listed.title && (!listed.name || held.name == *listed.name) &&
           (!listed.size || held.size == *listed.size);
}

bool is_listed_playlist(RioFile const& held, ListedPlaylist const& listed)
{
    return held.type == kTypePls && held.name == listed.name;
}

asio::awaitable<std::vector<std::uint8_t>> read_listed_record(Transport& transport, MemUnit mem_unit,
                                                              std::uint32_t file_no, ListedSong listed)
{
    auto raw = co_await find_slot_buffer_by_file_no(transport, mem_unit, file_no);
    // A number with no record fails the same way as one holding another song.
    if (!raw || !is_listed_song(parse_rio_file(*raw), listed))
        throw SabloError::song_not_as_listed(mem_unit, file_no);
    co_return std::move(*raw);
}

asio::awaitable<RioFile> check_listed_song(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                           ListedSong const& listed)
{
    auto const raw = co_await read_listed_record(transport, mem_unit, file_no, listed);
    co_return parse_rio_file(raw);
}

}   // namespace sablo::core
