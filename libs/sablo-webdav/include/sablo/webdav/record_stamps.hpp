#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "sablo/core/api/file_records.hpp"
#include "sablo/core/protocol/requests.hpp"

namespace sablo::webdav {

// The share's own mark of a record beside what the record says of itself: how many frees of its
// number the share had been told of. A record stored under a freed number bears another mark than
// the one freed, even when number, size, length and date all match, while a record nobody freed
// keeps its mark whatever else was freed or stored. The counts outlive their records, as a client
// may hold the tag of one freed long ago: those of the numbers freed last are held, as many as both
// units' slots. Not locked: its owner's lock guards it.
class RecordStamps {
public:
    static constexpr std::size_t kNumbersHeld = 2 * std::size_t{core::kSlotScanLength};

    std::uint64_t stamp(core::MemUnit mem_unit, std::uint32_t file_no) const;
    void freed(core::MemUnit mem_unit, std::uint32_t file_no);

private:
    struct Frees {
        std::uint64_t count = 0;
        std::uint64_t last = 0;   // when, among all the frees told
    };
    std::unordered_map<std::uint64_t, Frees> frees_of_number_;
    std::uint64_t frees_ = 0;
};

}   // namespace sablo::webdav
