#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace sablo::webdav {

// Bytes held in memory at once across every connection: PUT bodies being received, or answers
// being written, each kind its own budget. A body with a declared length takes its share before
// its first byte is read; a chunked one grows its share as its bytes come, so a slow one never
// holds room it has not used. Waiting blocks the connection's own thread, as a request slot does.
class BodyBudget {
public:
    explicit BodyBudget(std::uint64_t total) : total_(total), free_(total) {}
    BodyBudget(BodyBudget const&) = delete;
    BodyBudget& operator=(BodyBudget const&) = delete;

    std::uint64_t total() const noexcept { return total_; }

    // Gives back what it took when it goes.
    class Share {
    public:
        Share() = default;
        Share(BodyBudget& budget, std::uint64_t bytes) : budget_(&budget), bytes_(bytes) {}
        Share(Share&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_)
        {
            other.budget_ = nullptr;
        }
        Share& operator=(Share&& other) noexcept
        {
            if (this != &other) {
                give_back();
                budget_ = other.budget_;
                bytes_ = other.bytes_;
                other.budget_ = nullptr;
            }
            return *this;
        }
        ~Share() { give_back(); }

        std::uint64_t bytes() const noexcept { return budget_ ? bytes_ : 0; }

        // Holds `bytes` in all, taking what it lacks; false, holding what it held, when that did
        // not come free within `wait` (or can never fit).
        bool grow_to(std::uint64_t bytes, std::chrono::milliseconds wait)
        {
            if (!budget_ || bytes <= bytes_) return budget_ != nullptr;
            if (!budget_->reserve(bytes - bytes_, wait)) return false;
            bytes_ = bytes;
            return true;
        }

    private:
        void give_back()
        {
            if (budget_) budget_->give(bytes_);
            budget_ = nullptr;
        }
        BodyBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // Nothing when `bytes` did not come free within `wait` (or can never fit).
    std::optional<Share> take(std::uint64_t bytes, std::chrono::milliseconds wait)
    {
        if (!reserve(bytes, wait)) return std::nullopt;
        return Share(*this, bytes);
    }

    // As take, but more than the whole budget takes all of it: it waits until nothing else holds any.
    std::optional<Share> take_at_most_all(std::uint64_t bytes, std::chrono::milliseconds wait)
    {
        return take(std::min(bytes, total_), wait);
    }

private:
    bool reserve(std::uint64_t bytes, std::chrono::milliseconds wait)
    {
        if (bytes > total_) return false;
        std::unique_lock hold(mutex_);
        if (!freed_.wait_for(hold, wait, [&] { return free_ >= bytes; })) return false;
        free_ -= bytes;
        return true;
    }

    void give(std::uint64_t bytes)
    {
        {
            std::lock_guard hold(mutex_);
            free_ += bytes;
        }
        freed_.notify_all();
    }

    std::uint64_t const total_;
    std::uint64_t free_;
    std::mutex mutex_;
    std::condition_variable freed_;
};

}   // namespace sablo::webdav
