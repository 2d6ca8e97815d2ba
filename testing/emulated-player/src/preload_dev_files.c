// Loaded ahead of umockdev's preload: device files that the testbed does not emulate (a web
// engine's shared memory under /dev/shm, /dev/null, /dev/urandom...) are opened by the C library
// directly. umockdev's preload enters every device file it opens in a small table that it changes
// without a lock; with several threads opening such files at once, the entry of the emulated
// player's file could be lost, and its requests then went to the real ioctl (ENOTTY).
//
// It also makes forks safe under umockdev's preload: a fork keeps only the forking thread, so a
// lock of the preload that another thread held at that moment stays held in the child for good,
// and the child's first path call before exec (D-Bus starting a session bus, the web engine
// starting its helpers: each closes its files first, listing /proc/self/fd) waited on it forever.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// The preload's locks, where it names them: taken before every fork and given back on both sides.
static pthread_mutex_t* preload_locks[2];

static void take_preload_locks(void)
{
    for (size_t i = 0; i < sizeof preload_locks / sizeof *preload_locks; ++i)
        if (preload_locks[i]) pthread_mutex_lock(preload_locks[i]);
}

static void give_back_preload_locks(void)
{
    for (size_t i = sizeof preload_locks / sizeof *preload_locks; i-- > 0;)
        if (preload_locks[i]) pthread_mutex_unlock(preload_locks[i]);
}

__attribute__((constructor)) static void guard_forks(void)
{
    preload_locks[0] = (pthread_mutex_t*)dlsym(RTLD_DEFAULT, "trap_path_lock");
    preload_locks[1] = (pthread_mutex_t*)dlsym(RTLD_DEFAULT, "ioctl_lock");
    if (preload_locks[0] || preload_locks[1])
        pthread_atfork(take_preload_locks, give_back_preload_locks, give_back_preload_locks);
}

static void* libc_symbol(char const* name)
{
    static void* libc;
    if (!libc) libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return libc ? dlsym(libc, name) : NULL;
}

// Whether umockdev is to see this path: anything but a device file the testbed lacks.
static int for_umockdev(char const* path)
{
    if (!path || strncmp(path, "/dev/", 5) != 0) return 1;
    char const* root = getenv("UMOCKDEV_DIR");
    if (!root) return 0;
    char mocked[PATH_MAX];
    if (snprintf(mocked, sizeof mocked, "%s%s", root, path) >= (int)sizeof mocked) return 1;
    int (*real_access)(char const*, int) = (int (*)(char const*, int))libc_symbol("access");
    int const saved = errno;
    int const found = real_access && real_access(mocked, F_OK) == 0;
    errno = saved;
    return found;
}

static void* next_symbol(char const* name, char const* path)
{
    return for_umockdev(path) ? dlsym(RTLD_NEXT, name) : libc_symbol(name);
}

#define WRAP_OPEN(name)                                                                 \
    int name(char const* path, int flags, ...)                                          \
    {                                                                                   \
        mode_t mode = 0;                                                                \
        if (flags & (O_CREAT | O_TMPFILE)) {                                            \
            va_list ap;                                                                 \
            va_start(ap, flags);                                                        \
            mode = va_arg(ap, mode_t);                                                  \
            va_end(ap);                                                                 \
        }                                                                               \
        int (*next)(char const*, int, ...) = (int (*)(char const*, int, ...))next_symbol(#name, path); \
        return next(path, flags, mode);                                                 \
    }

#define WRAP_OPEN_2(name)                                                               \
    int name(char const* path, int flags);                                              \
    int name(char const* path, int flags)                                               \
    {                                                                                   \
        int (*next)(char const*, int) = (int (*)(char const*, int))next_symbol(#name, path); \
        return next(path, flags);                                                       \
    }

#define WRAP_FOPEN(name)                                                                \
    FILE* name(char const* path, char const* mode)                                      \
    {                                                                                   \
        FILE* (*next)(char const*, char const*) =                                       \
            (FILE * (*)(char const*, char const*)) next_symbol(#name, path);            \
        return next(path, mode);                                                        \
    }

WRAP_OPEN(open)
WRAP_OPEN(open64)
WRAP_OPEN_2(__open_2)
WRAP_OPEN_2(__open64_2)
WRAP_FOPEN(fopen)
WRAP_FOPEN(fopen64)
