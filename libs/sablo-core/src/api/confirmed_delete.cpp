/*
 * Deletes a file and, when the delete reports an error, looks its number up again to decide
 * whether that error still counts.
 */
#include "sablo/core/api/confirmed_delete.hpp"

#include <optional>

#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/log.hpp"

namespace sablo::core {

asio::awaitable<void> confirmed_delete(Transport& transport, MemUnit mem_unit, std::uint32_t file_no)
{
    // Copied out of the handler because co_await is not allowed inside a catch block.
    std::optional<SabloError> failure;
    try {
        co_await delete_file(transport, mem_unit, file_no);
    } catch (SabloError const& e) {
        failure = e;
    }
    if (!failure) co_return;
    // Becomes true only when the lookup completes and finds no record.
    bool gone = false;
    try {
        gone = !(co_await find_slot_buffer_by_file_no(transport, mem_unit, file_no));
    } catch (SabloError const&) {
        // the read tells nothing either: the delete's own failure stands
    }
    if (!gone) throw *failure;
    static auto const log = logger("sablo_core::api::device");
    log->warn("delete_file: file_no={} mem_unit={} is gone, though its delete failed: {}", file_no, mem_unit,
              failure->what());
}

}   // namespace sablo::core
