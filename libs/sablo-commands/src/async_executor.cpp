/*
 * Starts one detached background thread that names itself and then drives the core event loop.
 */
#include "sablo/commands/async_executor.hpp"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "sablo/core/event_loop.hpp"
#include "sablo/core/thread_name.hpp"

namespace sablo::commands {

void start_async_executor()
{
    try {
        // Without the detach, destroying the still joinable std::thread temporary would call
        // std::terminate.
        std::thread([] {
            core::set_thread_name("async-executor");
            core::drive_event_loop_forever();
        }).detach();
    } catch (std::system_error const& e) {
        throw std::runtime_error(fmt::format("failed to spawn the background executor thread: {}", e.what()));
    }
}

}   // namespace sablo::commands
