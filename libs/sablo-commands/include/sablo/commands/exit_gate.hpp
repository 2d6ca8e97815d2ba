#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

// Lets the application's exit wait for the batches that change the player. A batch that stores a
// song's new copy frees the old one only at its end; cut off before that, the player keeps both.
// So a quitting application asks each batch to end at its next item boundary, waits until each has
// completed what it left half done, and only then ends the process.
namespace sablo::commands {

class ExitGate {
public:
    // What a quitting application gives the batches under way to end at an item and complete their
    // half-done work; a player that stops answering would otherwise hold the exit for good.
    static constexpr std::chrono::seconds kBatchEndBound{30};

    // Held by a batch from before its first change of the player to after its last.
    class Pass {
    public:
        Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Pass(Pass const&) = delete;
        Pass& operator=(Pass const&) = delete;
        Pass& operator=(Pass&&) = delete;
        ~Pass();

        // Asked at each item boundary: true once the batch is to try no further item.
        bool stopping() const noexcept { return gate_ != nullptr && gate_->stop_requested(); }

    private:
        friend class ExitGate;
        explicit Pass(ExitGate& gate) : gate_(&gate) {}

        ExitGate* gate_;
    };

    Pass enter();
    // For a command that changes one song in more than one step (a copy stored, then the old one
    // freed): the exit waits for it, and once quitting has begun it is refused before it starts.
    Pass enter_whole();
    // From here on every batch tries no further item, and one that starts tries none.
    void request_stop();
    bool stop_requested() const noexcept { return stopping_.load(std::memory_order_acquire); }
    // Waits until no pass is held, or until `deadline`; true when none is held.
    bool wait_until_idle(std::chrono::steady_clock::time_point deadline);

private:
    void leave();

    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t held_ = 0;
};

}   // namespace sablo::commands
