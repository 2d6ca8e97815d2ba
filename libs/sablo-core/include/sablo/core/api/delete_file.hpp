#pragma once
#include <cstdint>

#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// Deletes one file by number. Any failure sends the abort packet, then throws the step's error.
asio::awaitable<void> delete_file(Transport& transport, MemUnit mem_unit, std::uint32_t file_no);

}   // namespace sablo::core
