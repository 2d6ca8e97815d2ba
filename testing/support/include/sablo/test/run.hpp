#pragma once
#include <future>

#include <gmock/gmock.h>

#include "sablo/core/asio.hpp"
#include "sablo/core/error.hpp"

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

MATCHER_P(HasKind, kind, "")
{
    return arg.kind() == kind;
}

}   // namespace sablo::test
