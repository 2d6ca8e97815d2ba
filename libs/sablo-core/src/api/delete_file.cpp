/*
 * Frees one stored file by its number in a fixed exchange: a command, a started answer, a record
 * naming the file, then a done answer. The exchange runs under abort_on_failure, and the link is
 * told of the number when delete_file ends.
 */
#include "sablo/core/api/delete_file.hpp"

#include "abort_on_failure.hpp"
#include "sablo/core/api/send_command.hpp"
#include "sablo/core/protocol/packets.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::core {
namespace {

asio::awaitable<void> delete_exchange(Transport& transport, MemUnit mem_unit, std::uint32_t file_no)
{
    co_await send_command(transport, kOpRioDel, mem_unit, 0);
    expect_magic(co_await transport.bulk_in(kBulkIn, kPacketSize), magic::kDeleteStarted, "delete init");
    // Only file_no is filled in, so the record sent carries no other fact about the file.
    RioFile target;
    target.file_no = file_no;
    auto const record = serialize_rio_file(target);
    co_await transport.bulk_out(kBulkOut, record);
    expect_magic(co_await transport.bulk_in(kBulkIn, kPacketSize), magic::kDeleteDone, "delete done");
}

// Tells the link once the delete has ended, whichever way: a failed one may still have freed it.
class FreedTold {
public:
    FreedTold(Transport const& transport, MemUnit mem_unit, std::uint32_t file_no)
        : transport_(transport), mem_unit_(mem_unit), file_no_(file_no)
    {}
    // A copy would tell the link of the same number a second time.
    FreedTold(FreedTold const&) = delete;
    FreedTold& operator=(FreedTold const&) = delete;
    ~FreedTold() { transport_.record_freed(mem_unit_, file_no_); }

private:
    Transport const& transport_;
    MemUnit mem_unit_;
    std::uint32_t file_no_;
};

}   // namespace

asio::awaitable<void> delete_file(Transport& transport, MemUnit mem_unit, std::uint32_t file_no)
{
    // Built before the exchange so that its destructor runs on a throw too.
    FreedTold const told(transport, mem_unit, file_no);
    co_await abort_on_failure(transport, delete_exchange(transport, mem_unit, file_no));
}

}   // namespace sablo::core
