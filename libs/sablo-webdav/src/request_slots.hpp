#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <semaphore>

namespace sablo::webdav {

// Bounds the connections served at once; the server thread waits here before it accepts.
class RequestSlots {
public:
    static constexpr std::ptrdiff_t kLimit = 64;

    bool try_acquire_for(std::chrono::milliseconds wait) { return free_.try_acquire_for(wait); }
    void release() { free_.release(); }

    // Request threads count themselves while they serve their connection.
    void begin_serving() noexcept { ++serving_; }
    void end_serving() noexcept { --serving_; }
    std::size_t serving() const noexcept { return serving_.load(); }

private:
    std::counting_semaphore<kLimit> free_{kLimit};
    std::atomic<std::size_t> serving_{0};
};

}   // namespace sablo::webdav
