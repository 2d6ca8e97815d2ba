#pragma once
#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// Ends an exchange the player may still be in for a host that went away in the middle of it (a
// program that ended during an upload): "CRIOABRT" drops the transfer, then what the player had
// already queued for that host is read and dropped. Never throws: the start handshake that
// follows finds out whether the player answers.
asio::awaitable<void> end_stale_transfer(Transport& transport);

}   // namespace sablo::core
