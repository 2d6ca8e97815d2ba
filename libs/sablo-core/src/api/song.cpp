/*
 * Copies a file record into a Song, shifting bit_rate down by 7 bits, so 16384 becomes 128.
 */
#include "sablo/core/api/song.hpp"

namespace sablo::core {

Song rio_file_to_song(RioFile const& record)
{
    return {record.file_no, record.size,  record.time,          record.name,    record.title,
            record.artist,  record.album, record.bit_rate >> 7, record.mod_date};
}

}   // namespace sablo::core
