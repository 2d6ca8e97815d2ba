#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// The player has no directory: the host reads file records slot by slot. Listings scan slots
// 1-3000 and stop after 200 empty slots in a row; the search by number reads slot 0 as well, then
// the same slots as a listing, so every song listed can be found.
inline constexpr std::uint16_t kSlotScanLength = 3000;
inline constexpr std::uint32_t kEmptySlotRunLimit = 200;

// The rule that ends every scan of the slots: 200 empty slots in a row. An empty slot 0 does not
// count, so a scan that starts there still reaches every slot a listing from slot 1 reads.
class EmptySlotRun {
public:
    // Notes what `slot` held; true once the scan is to stop there.
    bool ends_scan_at(std::uint16_t slot, bool empty)
    {
        if (!empty) {
            run_ = 0;
            return false;
        }
        return slot != 0 && ++run_ >= kEmptySlotRunLimit;
    }

private:
    std::uint32_t run_ = 0;
};

// The record of one slot; nullopt for an empty slot (file_no 0).
asio::awaitable<std::optional<RioFile>> read_file_record(Transport& transport, MemUnit mem_unit,
                                                         std::uint16_t slot);

// Every occupied slot's record in slot order; any failed read fails the whole listing.
asio::awaitable<std::vector<RioFile>> list_files(Transport& transport, MemUnit mem_unit);

// The 2048 raw bytes of the slot holding `file_no`, as read; nullopt when no slot holds it.
asio::awaitable<std::optional<std::vector<std::uint8_t>>> find_slot_buffer_by_file_no(Transport& transport,
                                                                                      MemUnit mem_unit,
                                                                                      std::uint32_t file_no);

}   // namespace sablo::core
