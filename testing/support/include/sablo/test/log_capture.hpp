/*
 * Hooks one shared in-memory sink into existing loggers for the length of a scope, so a test can
 * read back what they wrote. The constructor saves each logger's level before changing it and adds
 * the sink; the destructor undoes both. Writers append and readers copy under the same mutex.
 */
#pragma once
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "sablo/core/log.hpp"

namespace sablo::test {

// Every line the named loggers write while it lives, at any level, as "level message" lines
// ("trace", "debug", "info", "warn", "error", "critical").
class LogCapture {
public:
    explicit LogCapture(std::vector<std::string> const& targets) : sink_(std::make_shared<Sink>())
    {
        for (auto const& target : targets) {
            auto log = core::logger(target);
            levels_.push_back(log->level());
            // A logger left at info would drop debug and trace messages before its sinks saw them.
            log->set_level(spdlog::level::trace);
            log->sinks().push_back(sink_);
            loggers_.push_back(std::move(log));
        }
    }
    explicit LogCapture(char const* target) : LogCapture(std::vector<std::string>{target}) {}
    ~LogCapture()
    {
        for (std::size_t i = 0; i < loggers_.size(); ++i) {
            // Matches by pointer, so the logger's other sinks stay.
            std::erase(loggers_[i]->sinks(), sink_);
            loggers_[i]->set_level(levels_[i]);
        }
    }
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard hold(sink_->lines_mutex);
        return sink_->lines;
    }
    void clear()
    {
        std::lock_guard hold(sink_->lines_mutex);
        sink_->lines.clear();
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        // base_sink holds its own protected mutex around sink_it_, out of LogCapture's reach; this
        // one covers lines() and clear() too.
        mutable std::mutex lines_mutex;
        std::vector<std::string> lines;

        void sink_it_(spdlog::details::log_msg const& msg) override
        {
            // spdlog says "warning"; the log texts of the device library say "warn".
            auto const level = msg.level == spdlog::level::warn ? std::string_view("warn")
                                                                : spdlog::level::to_string_view(msg.level);
            std::lock_guard hold(lines_mutex);
            // The payload comes without the formatter's timestamp or logger name: a warning "disk
            // full" is stored as "warn disk full".
            lines.push_back(std::string(level.data(), level.size()) + " " +
                            std::string(msg.payload.data(), msg.payload.size()));
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
    std::vector<std::shared_ptr<spdlog::logger>> loggers_;
    // levels_[i] belongs to loggers_[i], so both must grow together.
    std::vector<spdlog::level::level_enum> levels_;
};

}   // namespace sablo::test
