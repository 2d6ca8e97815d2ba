#pragma once
// Asio only through here: Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>

namespace sablo {
namespace asio = boost::asio;
}   // namespace sablo
