#pragma once
// The system calls whose form differs between Linux and macOS, in one place. Only the Linux forms
// are built here; the macOS ones are written for the product's home and compiled there.
#include <sys/types.h>

#include <cstddef>

namespace sablo::core {

// Up to `size` bytes from the system's secure random source; the count filled, or -1 with errno.
ssize_t secure_random_bytes(void* buffer, std::size_t size);

// A pipe whose two ends are closed on exec; 0, or -1 with errno.
int pipe_closed_on_exec(int ends[2]);

// send(2) that fails with EPIPE instead of raising SIGPIPE when the peer has gone.
ssize_t send_without_sigpipe(int socket, void const* data, std::size_t size);

// Names the calling thread for the system's tools.
void name_calling_thread(char const* name);

}   // namespace sablo::core
