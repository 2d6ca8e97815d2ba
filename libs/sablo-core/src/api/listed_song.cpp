#include "sablo/core/api/listed_song.hpp"

#include "sablo/core/api/file_records.hpp"
#include "sablo/core/error.hpp"

namespace sablo::core {

bool is_listed_song(RioFile const& held, ListedSong const& listed)
{
    return shown_title(held) == listed.title && (!listed.name || held.name == *listed.name) &&
           (!listed.size || held.size == *listed.size);
}

bool is_listed_playlist(RioFile const& held, ListedPlaylist const& listed)
{
    return held.type == kTypePls && held.name == listed.name;
}

asio::awaitable<RioFile> check_listed_song(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                           ListedSong const& listed)
{
    auto const raw = co_await find_slot_buffer_by_file_no(transport, mem_unit, file_no);
    if (!raw) throw SabloError::song_not_as_listed(mem_unit, file_no);
    auto record = parse_rio_file(*raw);
    if (!is_listed_song(record, listed)) throw SabloError::song_not_as_listed(mem_unit, file_no);
    co_return record;
}

}   // namespace sablo::core
