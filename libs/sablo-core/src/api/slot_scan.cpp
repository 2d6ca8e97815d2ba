#include "api/slot_scan.hpp"

#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/storage.hpp"

namespace sablo::core {
namespace {

constexpr std::uint32_t kEmptySlotRunLimit = 200;

// What the records met so far account for, and how many empty slots came since the last one.
class MetRecords {
public:
    // A slot the scan reads in order.
    void note(std::uint16_t slot, RioFile const& record)
    {
        if (record.file_no == 0) {
            // An empty slot 0 does not count, so a scan that starts there stops where one from
            // slot 1 does.
            if (slot != 0) ++run_;
            return;
        }
        run_ = 0;
        count(record);
    }
    // A record read aside, outside the order of the scan.
    void count(RioFile const& record)
    {
        if (record.file_no != 0) bytes_ += room_needed(record.size);
    }
    bool after_long_run() const { return run_ >= kEmptySlotRunLimit; }
    bool account_for(std::uint64_t used) const { return bytes_ >= used; }

private:
    std::uint32_t run_ = 0;
    std::uint64_t bytes_ = 0;
};

}   // namespace

asio::awaitable<void> scan_slots(Transport& transport, MemUnit mem_unit, SlotScan scan,
                                 SlotVisitor const& visit)
{
    MetRecords met;
    auto used = scan.used;
    bool slot_0_met = scan.first == 0;
    for (std::uint16_t slot = scan.first; slot <= kSlotScanLength; ++slot) {
        auto read = co_await read_slot(transport, mem_unit, slot, scan.short_error);
        met.note(slot, read.record);
        if (visit(slot, read)) co_return;
        if (!met.after_long_run()) continue;
        if (!used) {
            auto const storage = co_await get_mem_info(transport, mem_unit);
            used = storage.used;
        }
        if (!met.account_for(*used) && !slot_0_met) {
            slot_0_met = true;
            auto const zero = co_await read_slot(transport, mem_unit, 0, scan.short_error);
            met.count(zero.record);
        }
        if (met.account_for(*used)) co_return;
    }
}

}   // namespace sablo::core
