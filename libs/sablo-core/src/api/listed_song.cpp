#include "sablo/core/api/listed_song.hpp"

#include <string_view>

#include "sablo/core/api/file_records.hpp"
#include "sablo/core/error.hpp"

namespace sablo::core {

std::string shown_title(RioFile const& record)
{
    if (!record.title.empty()) return record.title;
    std::string_view name = record.name;
    if (auto const slash = name.find_last_of("\\/"); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if (auto const dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

bool is_listed_song(RioFile const& held, ListedSong const& listed)
{
    return shown_title(held) == listed.title && (!listed.name || held.name == *listed.name) &&
           (!listed.size || held.size == *listed.size);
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
