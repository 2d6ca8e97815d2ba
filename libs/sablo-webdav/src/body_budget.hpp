#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace sablo::webdav {

// The bytes of PUT bodies held in memory at once, across every connection. A body takes its share
// before its first byte is read (its declared length, or the most a chunked body may bring), so
// what many clients send together stays within the bound. Waiting blocks the connection's own
// thread, as a request slot does.
class BodyBudget {
public:
    static constexpr std::uint64_t kDefaultTotal = std::uint64_t{256} << 20;

    explicit BodyBudget(std::uint64_t total = kDefaultTotal) : total_(total), free_(total) {}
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
        if (bytes > total_) return std::nullopt;
        std::unique_lock hold(mutex_);
        if (!freed_.wait_for(hold, wait, [&] { return free_ >= bytes; })) return std::nullopt;
        free_ -= bytes;
        return Share(*this, bytes);
    }

private:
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
