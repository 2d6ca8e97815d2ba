/*
 * Grants one Guard at a time: lock() either sets the free flag or queues the coroutine's
 * completion handler, and releasing the Guard either clears the flag or posts the oldest queued
 * handler with the flag still set. The std::mutex covers only the flag and the queue and is never
 * held while a coroutine is suspended. Guards and waiters keep a plain pointer to the AsyncMutex,
 * so it must outlive them.
 */
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "sablo/core/asio.hpp"

namespace sablo::core {

// A mutex for coroutines: a waiter is a suspended coroutine, never a blocked thread, so a fixed
// pool of runtime threads cannot be starved by commands queueing for the device. Waiters are
// served first come, first served.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept
        {
            // Without this check a self-assignment would give up the lock.
            if (this != &other) {
                release();
                mutex_ = std::exchange(other.mutex_, nullptr);
            }
            return *this;
        }
        ~Guard() { release(); }
        bool owns_lock() const noexcept { return mutex_ != nullptr; }
        void release()
        {
            // The pointer is cleared first, so a second release() or the destructor does nothing.
            if (mutex_) std::exchange(mutex_, nullptr)->unlock();
        }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
        AsyncMutex* mutex_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(AsyncMutex const&) = delete;
    AsyncMutex& operator=(AsyncMutex const&) = delete;

    asio::awaitable<Guard> lock();
    std::optional<Guard> try_lock();

private:
    // Handler types differ and may be move-only, so the queue holds them behind this base.
    struct Waiter {
        virtual ~Waiter() = default;
        virtual void resume() = 0;
    };
    template <class Handler>
    struct WaiterFor;

    void unlock();

    std::mutex state_;
    bool locked_ = false;
    std::deque<std::unique_ptr<Waiter>> waiters_;
};

template <class Handler>
struct AsyncMutex::WaiterFor final : Waiter {
    explicit WaiterFor(Handler h) : handler(std::move(h)) {}
    void resume() override
    {
        // Read before the handler is moved from; a waiter can be resumed only once.
        auto executor = asio::get_associated_executor(handler);
        asio::post(executor, std::move(handler));
    }
    Handler handler;
};

inline asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock()
{
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) {
            std::unique_lock hold(state_);
            if (!locked_) {
                locked_ = true;
                hold.unlock();
                auto executor = asio::get_associated_executor(handler);
                asio::post(executor, std::move(handler));
                return;
            }
            waiters_.push_back(std::make_unique<WaiterFor<decltype(handler)>>(std::move(handler)));
        },
        asio::use_awaitable);
    // On both paths locked_ was already set for this coroutine, so the Guard only adopts it.
    co_return Guard{this};
}

inline std::optional<AsyncMutex::Guard> AsyncMutex::try_lock()
{
    std::lock_guard hold(state_);
    if (locked_) return std::nullopt;
    locked_ = true;
    return Guard{this};
}

inline void AsyncMutex::unlock()
{
    std::unique_ptr<Waiter> next;
    {
        std::lock_guard hold(state_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        // Ownership passes straight to the next waiter, so nobody can barge in between.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    // Called after state_ is released, with locked_ still true: a try_lock() now gets nullopt.
    next->resume();
}

}   // namespace sablo::core
