#pragma once
#include <exception>

#include "sablo/core/api/send_abort.hpp"
#include "sablo/core/asio.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::core {

// Runs one exchange with the player; if it fails in any step, the player is told to drop the
// transfer before the step's own error goes to the caller unchanged.
template <class T>
asio::awaitable<T> abort_on_failure(Transport& transport, asio::awaitable<T> exchange)
{
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(exchange);
            co_return;
        } else {
            co_return co_await std::move(exchange);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await send_abort(transport);
    std::rethrow_exception(failure);
}

}   // namespace sablo::core
