#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <utility>

#include "sablo/usb/usb_transport.hpp"

// Lets the application's exit wait for the batches that change the player. An item may change the
// player in more than one step (a song's new copy stored, then its old one freed; a playlist
// rewritten, then its songs deleted); cut off between them, the player keeps both copies or songs
// without their entries. So a quitting application asks each batch to end at its next item
// boundary, waits until each has completed what it left half done, and only then ends the process.
namespace sablo::commands {

// The status of a process that ended while a batch still ran: what that batch did is not all known.
inline constexpr int kExitBatchCut = 3;
inline constexpr std::string_view kBatchCutAtExit =
    "退出时批处理未能按时结束，已被中断：正在进行的一项结果未知";

class ExitGate {
public:
    // What a quitting application gives the batches under way to end at an item and complete their
    // half-done work. A transfer to a player that stalls ends by its own limit, and the batch then
    // ends as a cut one does: the bound outlasts the longest transfer, with room for those last
    // steps; a player that stops answering would otherwise hold the exit for good.
    static constexpr std::chrono::milliseconds kBatchEndBound =
        std::max(usb::kBulkTimeout, usb::kControlTimeout) + std::chrono::seconds(15);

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
    // The status a quitting process ends with, once it waited for the batches until `deadline`:
    // `ended` when none held its pass by then, else kExitBatchCut, with kBatchCutAtExit logged.
    int end_for_exit(std::chrono::steady_clock::time_point deadline, int ended);

private:
    void leave();

    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t held_ = 0;
};

}   // namespace sablo::commands
