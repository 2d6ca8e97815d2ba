#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sablo/emu/emulated_bus.hpp"

namespace sablo::test {

// A device that answers from a script and writes down what reached it, in order.
class ScriptedDevice final : public emu::UsbFunction {
public:
    struct Call {
        std::string label;                // "C68 v=0001 i=0002 len=12", "OUT02 4", "IN81 64"
        std::vector<std::uint8_t> data;   // what an OUT transfer carried
        int cancelled_before = 0;         // transfers the host had given up on when this arrived
    };

    explicit ScriptedDevice(emu::EmulatedBus const* bus = nullptr) : bus_(bus) {}

    // Answers to control requests and bulk IN transfers, consumed in order. Nothing scripted:
    // a control request gets a 12-byte status reply, a bulk IN gets no answer at all.
    void script_control(emu::Answer answer)
    {
        locked([&] { control_.push_back(std::move(answer)); });
    }
    void script_in(emu::Answer answer)
    {
        locked([&] { in_.push_back(std::move(answer)); });
    }
    void script_out(emu::Answer answer)
    {
        locked([&] { out_.push_back(std::move(answer)); });
    }
    void refuse_claims(int count, int error)
    {
        locked([&] { refusals_ = count, refusal_error_ = error; });
    }

    std::vector<Call> calls() const
    {
        std::lock_guard hold(mutex_);
        return calls_;
    }
    std::vector<std::string> labels() const
    {
        std::vector<std::string> out;
        for (auto const& call : calls())
            out.push_back(call.label);
        return out;
    }
    int claims() const
    {
        std::lock_guard hold(mutex_);
        return claims_;
    }

    emu::Answer control(emu::SetupPacket const& setup, std::span<std::uint8_t const> data_out) override
    {
        record(fmt::format("C{:02X} v={:04x} i={:04x} len={}", setup.request, setup.value, setup.index,
                           setup.is_in() ? setup.length : data_out.size()),
               data_out);
        return next(control_, emu::Completion::ok({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
    emu::Answer bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) override
    {
        record(fmt::format("OUT{:02x} {}", endpoint, data.size()), data);
        return next(out_, emu::Completion::ok());
    }
    emu::Answer bulk_in(std::uint8_t endpoint, std::size_t length) override
    {
        record(fmt::format("IN{:02x} {}", endpoint, length), {});
        return next(in_, std::nullopt);
    }
    int claim_interface(unsigned int) override
    {
        std::lock_guard hold(mutex_);
        ++claims_;
        if (refusals_ == 0) return 0;
        --refusals_;
        return refusal_error_;
    }

private:
    template <class Fn>
    void locked(Fn fn)
    {
        std::lock_guard hold(mutex_);
        fn();
    }
    void record(std::string label, std::span<std::uint8_t const> data)
    {
        int const cancelled = bus_ ? bus_->cancelled_transfers() : 0;
        std::lock_guard hold(mutex_);
        calls_.push_back({std::move(label), {data.begin(), data.end()}, cancelled});
    }
    emu::Answer next(std::deque<emu::Answer>& queue, emu::Answer otherwise)
    {
        std::lock_guard hold(mutex_);
        if (!queue.empty()) {
            otherwise = std::move(queue.front());
            queue.pop_front();
        }
        return otherwise;
    }

    emu::EmulatedBus const* bus_;
    mutable std::mutex mutex_;
    std::deque<emu::Answer> control_, in_, out_;
    std::vector<Call> calls_;
    int refusals_ = 0;
    int refusal_error_ = 0;
    int claims_ = 0;
};

}   // namespace sablo::test
