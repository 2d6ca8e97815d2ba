#include "sablo/core/platform.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sablo::core {

ssize_t secure_random_bytes(void* buffer, std::size_t size)
{
#if defined(__APPLE__)
    // getentropy gives at most 256 bytes a call
    constexpr std::size_t kMostAtOnce = 256;
    auto const asked = size < kMostAtOnce ? size : kMostAtOnce;
    return ::getentropy(buffer, asked) == 0 ? static_cast<ssize_t>(asked) : -1;
#else
    return ::getrandom(buffer, size, 0);
#endif
}

int pipe_closed_on_exec(int ends[2])
{
#if defined(__APPLE__)
    // no pipe2: the flag is set after the pipe is made
    if (::pipe(ends) != 0) return -1;
    for (int i = 0; i < 2; ++i) {
        if (::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return -1;
        }
    }
    return 0;
#else
    return ::pipe2(ends, O_CLOEXEC);
#endif
}

ssize_t send_without_sigpipe(int socket, void const* data, std::size_t size)
{
#if defined(__APPLE__)
    // no MSG_NOSIGNAL: the socket itself is told not to raise the signal
    int const on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
    return ::send(socket, data, size, 0);
#else
    return ::send(socket, data, size, MSG_NOSIGNAL);
#endif
}

void name_calling_thread(char const* name)
{
#if defined(__APPLE__)
    ::pthread_setname_np(name);
#else
    pthread_setname_np(pthread_self(), name);
#endif
}

}   // namespace sablo::core
