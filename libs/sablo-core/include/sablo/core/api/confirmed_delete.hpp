#pragma once
#include <cstdint>

#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// Deletes one file by number. A delete whose answer was lost may still have taken the file: after
// a failure the number is read back, and the delete counts as done when nothing is there any more
// (nothing else stores a file under the caller's hold of the device slot). Throws the delete's
// error while the file is still there, or when that read fails too.
asio::awaitable<void> confirmed_delete(Transport& transport, MemUnit mem_unit, std::uint32_t file_no);

}   // namespace sablo::core
