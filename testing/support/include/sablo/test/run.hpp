#pragma once
// No GoogleTest here: the benches and the probe run their coroutines with it too.
#include <future>

#include "sablo/core/asio.hpp"

namespace sablo::test {

// Drives one coroutine to its end on a private io_context and returns its value or rethrows.
template <class T>
T run(asio::awaitable<T> task)
{
    asio::io_context context;
    auto future = asio::co_spawn(context, std::move(task), asio::use_future);
    context.run();
    return future.get();
}

}   // namespace sablo::test
