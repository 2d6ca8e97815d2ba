#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sablo/core/asio.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::core {

// One vendor control request. On the wire of the Transport interface it travels packed into one
// 64-bit word: value bits 0-15, index 16-31, length 32-47, request 56-63.
struct ControlSetup {
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;   // reply bytes asked for (control_in only)

    constexpr std::uint64_t pack() const noexcept
    {
        return std::uint64_t{value} | std::uint64_t{index} << 16 | std::uint64_t{length} << 32 |
               std::uint64_t{request} << 56;
    }
    static constexpr ControlSetup unpack(std::uint64_t word) noexcept
    {
        return {static_cast<std::uint8_t>(word >> 56), static_cast<std::uint16_t>(word),
                static_cast<std::uint16_t>(word >> 16), static_cast<std::uint16_t>(word >> 32)};
    }
    friend constexpr bool operator==(ControlSetup, ControlSetup) = default;
};

inline constexpr std::uint8_t kBulkIn = 0x81;
inline constexpr std::uint8_t kBulkOut = 0x02;

// The player's USB link. Every operation throws SabloError (kind Usb) when it fails. Callers
// serialise whole device operations by holding the device slot; the data spans must stay valid
// until the awaited operation completes.
class Transport {
public:
    virtual ~Transport() = default;

    virtual asio::awaitable<void> control_out(ControlSetup setup, std::span<std::uint8_t const> data) = 0;
    virtual asio::awaitable<std::vector<std::uint8_t>> control_in(ControlSetup setup) = 0;
    virtual asio::awaitable<void> bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) = 0;
    virtual asio::awaitable<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length) = 0;
    virtual asio::awaitable<void> reset() = 0;

    // Reads and drops what the device already holds for the host, waiting only briefly for each
    // read; answers the bytes dropped and never throws. A transport whose reads cannot wait
    // briefly has nothing to drain.
    virtual asio::awaitable<std::size_t> drain_in() { co_return 0; }

    // Whether the device is still on the bus, by a check that sends it nothing, so a transfer in
    // progress is left alone.
    virtual asio::awaitable<bool> present() { co_return !lost(); }
    // A transfer failed because the device had left the bus: this transport is of no further use.
    virtual bool lost() const noexcept { return false; }

    // What the record holds after an in-place rewrite, or a song's copy stored in its stead, as read
    // back: with these it is told from another file stored later under its number. Unread, the size
    // written and no date.
    struct Rewritten {
        std::uint32_t size = 0;
        std::optional<std::uint32_t> mod_date;
    };
    // Told of each record a delete on this link freed, or may have freed when it failed (whatever
    // named that record must not reach a song stored later under its number), and of each record
    // rewritten in place, also when the rewrite failed, or stored as a song's copy (whatever named it
    // still names it, with the size and date it was written with). A link that wraps another passes
    // them on.
    struct RecordHooks {
        std::function<void(std::uint8_t mem_unit, std::uint32_t file_no)> freed;
        std::function<void(std::uint8_t mem_unit, std::uint32_t file_no, Rewritten stored)> rewritten;
    };
    void set_record_hooks(RecordHooks hooks) { record_hooks_ = std::move(hooks); }
    virtual void record_freed(std::uint8_t mem_unit, std::uint32_t file_no) const
    {
        if (record_hooks_.freed) record_hooks_.freed(mem_unit, file_no);
    }
    virtual void record_rewritten(std::uint8_t mem_unit, std::uint32_t file_no, Rewritten stored) const
    {
        if (record_hooks_.rewritten) record_hooks_.rewritten(mem_unit, file_no, stored);
    }

    // A song deleted while a playlist may still hold entries naming its number (their rewrite failed
    // or was cut off), or whose delete was on the wire as the link broke: `record` as it was before,
    // `replacement` the number its entries were to name instead. Whoever holds the link keeps these
    // with its player until the entries are dealt with; a link that wraps another passes them on.
    struct EntriesLeft {
        std::uint8_t mem_unit = 0;
        std::uint32_t file_no = 0;
        std::optional<std::uint32_t> replacement{};
        std::optional<RioFile> record{};
    };
    void set_entries_left_hook(std::function<void(EntriesLeft const&)> hook)
    {
        entries_left_ = std::move(hook);
    }
    virtual void entries_left(EntriesLeft const& left) const
    {
        if (entries_left_) entries_left_(left);
    }

    // The serial number the player gives on the bus, "" when it gives none: what tells one player
    // from another of its model. Set by whoever opened the link.
    std::string const& serial() const noexcept { return serial_; }
    void set_serial(std::string serial) { serial_ = std::move(serial); }

private:
    RecordHooks record_hooks_;
    std::function<void(EntriesLeft const&)> entries_left_;
    std::string serial_;
};

}   // namespace sablo::core
