#pragma once

// SIGTERM, SIGINT and SIGHUP ask the process to end the way its user's quit does: the caller
// watches a descriptor and runs that quit off the handler. The handler only writes one byte,
// so nothing that is unsafe in a signal handler runs there.
namespace sablo::core {

// Installs the handlers (once; later calls return the same descriptor). The returned read end of
// a pipe becomes readable at the first of these signals; a second one ends the process at once,
// as the signal's default action would. -1 with errno when the pipe cannot be made.
int watch_exit_signals();

// Keeps the exit signals off the calling thread (threads it starts later inherit this): the
// kernel hands them to another thread of the process.
void block_exit_signals_on_this_thread();

}   // namespace sablo::core
