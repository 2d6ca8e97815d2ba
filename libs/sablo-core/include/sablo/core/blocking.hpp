#pragma once
#include <type_traits>
#include <utility>

#include "sablo/core/asio.hpp"

namespace sablo::core {

// The pool for file I/O, folder walks, opening the USB device and child processes, so that no
// coroutine ever blocks a thread of the async runtime.
asio::thread_pool& blocking_pool();

// Runs fn on the blocking pool and resumes the caller on its own executor with fn's result or
// exception.
template <class Fn>
asio::awaitable<std::invoke_result_t<Fn>> run_blocking(Fn fn)
{
    using Result = std::invoke_result_t<Fn>;
    co_return co_await asio::co_spawn(
        blocking_pool(), [fn = std::move(fn)]() mutable -> asio::awaitable<Result> { co_return fn(); },
        asio::use_awaitable);
}

}  // namespace sablo::core
