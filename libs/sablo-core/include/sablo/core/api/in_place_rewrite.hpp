#pragma once
#include <cstdint>
#include <vector>

#include "sablo/core/api/download_file.hpp"
#include "sablo/core/api/unit_slots.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"

// The overwrite request names the file it rewrites by the low 16 bits of its number alone: where
// another record of the unit shares them, the player may rewrite that one instead, and the host
// cannot tell which it will. Every in-place rewrite asks here first.
namespace sablo::core {

// Whether `file_no` can be rewritten in place on a unit whose every record `unit` holds: its number
// fits the request's 16 bits, and no other record's number has the same low 16 bits.
bool rewritable_in_place(UnitSlots const& unit, std::uint32_t file_no);

// A file read whole to be written back, with the slot it was read from.
struct FileToRewrite {
    DownloadedFile file{};
    std::uint16_t slot = 0;
    bool in_place = false;   // rewritable_in_place on the unit as the same read found it
};

// A file's record as found to be rewritten, before anything of it is downloaded.
struct RecordToRewrite {
    std::vector<std::uint8_t> raw;
    std::uint16_t slot = 0;
    bool in_place = false;   // rewritable_in_place on the unit as the same read found it
};

// The search of download_to_rewrite alone: a caller can look at the record before it downloads.
asio::awaitable<RecordToRewrite> find_to_rewrite(Transport& transport, MemUnit mem_unit,
                                                 std::uint32_t file_no, std::uint32_t type);

// The download of a file found so.
asio::awaitable<FileToRewrite> download_found(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                              RecordToRewrite found);

// Downloads the file as download_file_of_type does. The search for its record reads on through the
// unit's other records, up to where the records met take all the room the unit says is used, so one
// read tells both where the file is and whether it can be rewritten in place. Fails as
// download_file_of_type does when the unit holds no such file, or one of another type.
asio::awaitable<FileToRewrite> download_to_rewrite(Transport& transport, MemUnit mem_unit,
                                                   std::uint32_t file_no, std::uint32_t type);

}   // namespace sablo::core
