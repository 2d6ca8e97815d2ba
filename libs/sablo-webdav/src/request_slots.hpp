#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <semaphore>

#include "body_budget.hpp"
#include "sablo/webdav/server.hpp"

namespace sablo::webdav {

// Two bounds: connections open at once (each is a thread), and within them requests handled at
// once (each waits for the player). A connection holds a request slot only while its request is
// handled, never while it reads one, so slow clients cannot starve the others of slots.
class RequestSlots {
public:
    // Each connection costs a thread and about four descriptors.
    static constexpr std::ptrdiff_t kConnectionLimit = 128;
    static constexpr std::ptrdiff_t kLimit = 64;

    // The server thread waits here before it accepts.
    bool try_open_for(std::chrono::milliseconds wait) { return connections_.try_acquire_for(wait); }
    void close() { connections_.release(); }

    // Held by a request while it is handled; waits for a free slot.
    class Held {
    public:
        explicit Held(RequestSlots& slots) : slots_(slots)
        {
            slots_.requests_.acquire();
            ++slots_.serving_;
        }
        ~Held()
        {
            --slots_.serving_;
            slots_.requests_.release();
        }
        Held(Held const&) = delete;
        Held& operator=(Held const&) = delete;

    private:
        RequestSlots& slots_;
    };

    std::size_t serving() const noexcept { return serving_.load(); }

    explicit RequestSlots(ShareBounds bounds = {})
        : bodies_(bounds.bodies), answers_(bounds.answers), wait_(bounds.wait)
    {}
    RequestSlots(RequestSlots const&) = delete;
    RequestSlots& operator=(RequestSlots const&) = delete;

    // The third and fourth bounds: the PUT bodies and the answers held in memory across the
    // connections, and how long a request waits for its share of either before it is answered 503.
    BodyBudget& bodies() noexcept { return bodies_; }
    BodyBudget& answers() noexcept { return answers_; }
    std::chrono::milliseconds budget_wait() const noexcept { return wait_; }

private:
    std::counting_semaphore<kConnectionLimit> connections_{kConnectionLimit};
    std::counting_semaphore<kLimit> requests_{kLimit};
    std::atomic<std::size_t> serving_{0};
    BodyBudget bodies_;
    BodyBudget answers_;
    std::chrono::milliseconds wait_;
};

}   // namespace sablo::webdav
