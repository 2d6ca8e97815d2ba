#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sablo::audio {

// An unbounded queue with many senders and one receiver. A send never blocks and fails, handing
// the message back, once the receiver is gone; a receive blocks until a message arrives and
// reports closure once every sender is gone and the queue is empty.
template <class T>
class Channel {
    struct Core {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<T> queue;
        std::size_t senders = 0;
        bool receiver_alive = true;

        std::optional<T> push(T message)
        {
            {
                std::lock_guard hold(mutex);
                if (!receiver_alive) return message;
                queue.push_back(std::move(message));
            }
            arrived.notify_one();
            return std::nullopt;
        }
    };

public:
    class Sender {
    public:
        Sender(Sender const& other) : core_(other.core_) { attach(); }
        Sender(Sender&& other) noexcept = default;
        Sender& operator=(Sender other) noexcept
        {
            std::swap(core_, other.core_);
            return *this;
        }
        ~Sender() { detach(); }

        // Nothing when queued; the message itself when the receiver is gone.
        [[nodiscard]] std::optional<T> send(T message) const { return core_->push(std::move(message)); }

        bool closed() const
        {
            std::lock_guard hold(core_->mutex);
            return !core_->receiver_alive;
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<Core> core) : core_(std::move(core)) { attach(); }
        void attach()
        {
            std::lock_guard hold(core_->mutex);
            ++core_->senders;
        }
        void detach()
        {
            if (!core_) return;
            {
                std::lock_guard hold(core_->mutex);
                if (--core_->senders != 0) return;
            }
            core_->arrived.notify_all();
        }
        std::shared_ptr<Core> core_;
    };

    // Queues like a sender but does not keep the channel open: for the receiver's own side.
    class Poster {
    public:
        void post(T message) const { (void)core_->push(std::move(message)); }

    private:
        friend class Channel;
        explicit Poster(std::shared_ptr<Core> core) : core_(std::move(core)) {}
        std::shared_ptr<Core> core_;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) = delete;
        ~Receiver()
        {
            if (!core_) return;
            std::deque<T> dropped;
            std::lock_guard hold(core_->mutex);
            core_->receiver_alive = false;
            dropped.swap(core_->queue);
        }

        // Moves the next message in send order into message; false once the channel is closed.
        bool receive(T& message)
        {
            std::unique_lock hold(core_->mutex);
            core_->arrived.wait(hold, [&] { return !core_->queue.empty() || core_->senders == 0; });
            if (core_->queue.empty()) return false;
            message = std::move(core_->queue.front());
            core_->queue.pop_front();
            return true;
        }

        Poster poster() const { return Poster(core_); }

    private:
        friend class Channel;
        explicit Receiver(std::shared_ptr<Core> core) : core_(std::move(core)) {}
        std::shared_ptr<Core> core_;
    };

    static std::pair<Sender, Receiver> open()
    {
        auto core = std::make_shared<Core>();
        return {Sender(core), Receiver(core)};
    }
};

}   // namespace sablo::audio
