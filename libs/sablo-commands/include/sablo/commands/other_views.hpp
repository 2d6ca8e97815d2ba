#pragma once
#include <functional>
#include <mutex>
#include <utility>

namespace sablo::commands {

// Views of the units kept outside the commands (the share's cached listings, while it runs): a
// change a command makes drops them, as it empties the song cache. Thread-safe; the drop runs
// outside its lock.
class OtherViews {
public:
    void set(std::function<void()> drop)
    {
        std::lock_guard hold(mutex_);
        drop_ = std::move(drop);
    }
    void drop() const
    {
        std::function<void()> drop;
        {
            std::lock_guard hold(mutex_);
            drop = drop_;
        }
        if (drop) drop();
    }

private:
    mutable std::mutex mutex_;
    std::function<void()> drop_;
};

}   // namespace sablo::commands
