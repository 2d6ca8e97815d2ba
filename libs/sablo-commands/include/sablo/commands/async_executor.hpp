#pragma once

namespace sablo::commands {

// Starts the detached "async-executor" thread that drives the event loop of the protocol's timers
// for the rest of the process. Call it once at start-up.
void start_async_executor();

}   // namespace sablo::commands
