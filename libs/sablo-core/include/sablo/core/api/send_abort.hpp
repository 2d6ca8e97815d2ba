#pragma once
#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// Writes "CRIOABRT" so the player drops a transfer that went wrong. Never throws.
asio::awaitable<void> send_abort(Transport& transport);

}   // namespace sablo::core
