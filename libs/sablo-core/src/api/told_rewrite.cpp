/*
 * Runs a rewrite, then tells the transport what the file's record holds now. After a success the
 * record is read back from the player; if that yields nothing, or the rewrite failed, the caller's
 * size stands in without a date. A failure of the rewrite is rethrown last, after the transport
 * has been told.
 */
#include "sablo/core/api/told_rewrite.hpp"

#include <exception>

#include "sablo/core/api/file_records.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::core {
namespace {

// The record as the player holds it now; nothing when it cannot be read.
asio::awaitable<std::optional<RioFile>> read_back(Transport& transport, MemUnit mem_unit,
                                                  std::uint32_t file_no, std::optional<std::uint16_t> slot)
{
    std::optional<RioFile> held;
    try {
        // The slot is only a hint: a record there under another number is ignored and the search
        // by number takes over.
        if (slot)
            if (auto record = co_await read_file_record(transport, mem_unit, *slot);
                record && record->file_no == file_no)
                held = std::move(record);
        if (!held)
            if (auto const raw = co_await find_slot_buffer_by_file_no(transport, mem_unit, file_no))
                held = parse_rio_file(*raw);
    } catch (SabloError const& e) {
        // Logged rather than thrown, since the rewrite itself has already succeeded by now.
        logger("sablo_core::api::device")
            ->warn("overwrite_file: file_no={} mem_unit={} not read back: {}", file_no, mem_unit, e.what());
    }
    co_return held;
}

}   // namespace

asio::awaitable<void> told_rewrite(Transport& transport, MemUnit mem_unit, std::uint32_t file_no,
                                   std::uint32_t size_written, std::optional<std::uint16_t> slot,
                                   asio::awaitable<void> rewrite)
{
    std::exception_ptr failure;
    try {
        // An asio awaitable is lazy, so the rewrite starts here and not where the caller created
        // it.
        co_await std::move(rewrite);
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<RioFile> held;
    if (!failure && !transport.lost()) held = co_await read_back(transport, mem_unit, file_no, slot);
    transport.record_rewritten(mem_unit, file_no,
                               held ? Transport::Rewritten{held->size, held->mod_date}
                                    : Transport::Rewritten{size_written, std::nullopt});
    if (failure) std::rethrow_exception(failure);
}

}   // namespace sablo::core
