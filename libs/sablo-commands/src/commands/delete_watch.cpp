/*
 * Wraps another transport and forwards each call to it with the same arguments, calling on_delete_
 * first when a control request carries the delete code. Both control directions go through that
 * check; bulk traffic, reset, drain and the presence queries skip it.
 */
#include "commands/delete_watch.hpp"

#include "sablo/core/protocol/requests.hpp"

namespace sablo::commands {

void DeleteWatch::notice(core::ControlSetup setup) const
{
    // The callback may be empty; calling it then would throw std::bad_function_call.
    if (setup.request == core::kOpRioDel && on_delete_) on_delete_();
}

asio::awaitable<void> DeleteWatch::control_out(core::ControlSetup setup, std::span<std::uint8_t const> data)
{
    // Told before the request goes out, so a delete that then fails has been reported too.
    notice(setup);
    co_await inner_.control_out(setup, data);
}

asio::awaitable<std::vector<std::uint8_t>> DeleteWatch::control_in(core::ControlSetup setup)
{
    notice(setup);
    co_return co_await inner_.control_in(setup);
}

asio::awaitable<void> DeleteWatch::bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data)
{
    co_await inner_.bulk_out(endpoint, data);
}

asio::awaitable<std::vector<std::uint8_t>> DeleteWatch::bulk_in(std::uint8_t endpoint, std::size_t length)
{
    co_return co_await inner_.bulk_in(endpoint, length);
}

asio::awaitable<void> DeleteWatch::reset()
{
    co_await inner_.reset();
}

asio::awaitable<std::size_t> DeleteWatch::drain_in()
{
    co_return co_await inner_.drain_in();
}

asio::awaitable<bool> DeleteWatch::present()
{
    co_return co_await inner_.present();
}

bool DeleteWatch::lost() const noexcept
{
    return inner_.lost();
}

}   // namespace sablo::commands
