#include "sablo/core/api/in_place_rewrite.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "api/slot_scan.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/error.hpp"

// g++ 12 inlines the coroutine frame's allocation through Asio's recycling allocator and then
// warns that Asio's own operator delete does not match it; the pair is Asio's and does match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sablo::core {
namespace {

constexpr std::uint32_t kOverwriteIndexMask = 0xFFFF;

}   // namespace

bool rewritable_in_place(UnitSlots const& unit, std::uint32_t file_no)
{
    if (file_no > kOverwriteIndexMask) return false;
    return std::none_of(unit.slots.begin(), unit.slots.end(),
                        [file_no](std::optional<RioFile> const& record) {
                            return record && record->file_no != file_no &&
                                   (record->file_no & kOverwriteIndexMask) == (file_no & kOverwriteIndexMask);
                        });
}

asio::awaitable<RecordToRewrite> find_to_rewrite(Transport& transport, MemUnit mem_unit,
                                                 std::uint32_t file_no, std::uint32_t type)
{
    auto const used = (co_await get_mem_info(transport, mem_unit)).used;
    UnitSlots unit;
    std::optional<std::uint16_t> found;
    std::vector<std::uint8_t> raw;
    std::uint64_t met = 0;
    // Once the file is found and the records met take all the room the unit says is used, no
    // record is left unread that could share its bits: the scan ends there, without a run of empty
    // slots behind it.
    SlotVisitor const keep = [&](std::uint16_t slot, SlotRead& read) {
        if (read.record.file_no == 0) {
            unit.slots.emplace_back();
            return false;
        }
        met += room_needed(read.record.size);
        if (read.record.file_no == file_no && !found) {
            found = slot;
            raw = read.raw;
        }
        unit.slots.emplace_back(std::move(read.record));
        return found.has_value() && met >= used;
    };
    co_await scan_slots(transport, mem_unit,
                        {.first = 0, .short_error = ShortSlotError::FindSlot, .used = used}, keep);
    if (!found)
        throw SabloError::file_not_on_unit("download_file", file_no, mem_unit,
                                           "slot iteration hit empty slot");
    if (parse_rio_file(raw).type != type) throw SabloError::wrong_file_type(mem_unit, file_no, type);
    co_return RecordToRewrite{std::move(raw), *found, rewritable_in_place(unit, file_no)};
}

asio::awaitable<FileToRewrite> download_found(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                              RecordToRewrite found)
{
    auto file = co_await download_file_as_read(transport, mem_unit, file_no, std::move(found.raw));
    file.slot = found.slot;
    co_return FileToRewrite{std::move(file), found.slot, found.in_place};
}

asio::awaitable<FileToRewrite> download_to_rewrite(Transport& transport, MemUnit mem_unit,
                                                   std::uint32_t file_no, std::uint32_t type)
{
    auto found = co_await find_to_rewrite(transport, mem_unit, file_no, type);
    co_return co_await download_found(transport, mem_unit, file_no, std::move(found));
}

}   // namespace sablo::core
