#pragma once
#include <type_traits>
#include <utility>

#include "sablo/core/asio.hpp"

namespace sablo::core {

// The pool for file I/O, folder walks, opening the USB device and child processes, so that no
// coroutine ever blocks a thread of the async runtime.
asio::thread_pool& blocking_pool();

namespace detail {
template <class Result, class Fn>
asio::awaitable<Result> call(Fn fn)
{
    co_return fn();
}
}   // namespace detail

// Runs fn on the blocking pool and resumes the caller on its own executor with fn's result or
// exception.
template <class Fn>
asio::awaitable<std::invoke_result_t<Fn>> run_blocking(Fn fn)
{
    using Result = std::invoke_result_t<Fn>;
    // co_spawn does not count the caller's resumption as pending work (Boost 1.74), so an
    // io_context with nothing else to do would return from run() before fn finishes.
    auto const executor = co_await asio::this_coro::executor;
    auto const keep_running = asio::prefer(executor, asio::execution::outstanding_work.tracked);
    co_return co_await asio::co_spawn(blocking_pool(), detail::call<Result>(std::move(fn)),
                                      asio::use_awaitable);
}

}   // namespace sablo::core
