/*
 * Passes transport calls on to the wrapped link and follows a delete through them. The request in
 * control_in sets the unit, the record sent by bulk_out adds the file number, and the next bulk_in
 * to return settles the pair, so the steps count only in that order. Control and bulk calls throw
 * PlayerGone once the link is lost, while reset, drain_in and present still go through.
 */
#include "commands/player_watch.hpp"

#include <algorithm>
#include <string_view>

#include "sablo/core/device_slot.hpp"
#include "sablo/core/protocol/requests.hpp"
#include "sablo/core/protocol/rio_file.hpp"

namespace sablo::commands {

void PlayerWatch::check_present() const
{
    if (inner_.lost()) throw PlayerGone{};
}

// A delete is the request, the player's start packet, the record naming the file, and the
// player's done packet: only that last one says the file went.
asio::awaitable<std::vector<std::uint8_t>> PlayerWatch::control_in(core::ControlSetup setup)
{
    check_present();
    // A new control transfer ends the delete being followed, so later packets are not credited to
    // it; unanswered_ stays, since that file may be gone.
    asked_unit_.reset();
    asked_file_no_.reset();
    // Set before the request is sent: a player lost during the transfer may already have acted on
    // it.
    if (setup.request == core::kOpRioWrite || setup.request == core::kOpRioOvwrt ||
        setup.request == core::kOpRioDel)
        change_asked_ = true;
    auto reply = co_await inner_.control_in(setup);
    if (setup.request == core::kOpRioDel) asked_unit_ = static_cast<core::MemUnit>(setup.value);
    co_return reply;
}

asio::awaitable<void> PlayerWatch::control_out(core::ControlSetup setup, std::span<std::uint8_t const> data)
{
    check_present();
    asked_unit_.reset();
    asked_file_no_.reset();
    co_await inner_.control_out(setup, data);
}

asio::awaitable<void> PlayerWatch::bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data)
{
    check_present();
    if (asked_unit_ && data.size() >= core::kRioFileSize) {
        asked_file_no_ = core::parse_rio_file(data).file_no;
        // Noted before the send, so a bulk_out that throws still leaves the file as unanswered.
        unanswered_ = core::SongRef{*asked_file_no_, *asked_unit_};
    }
    co_await inner_.bulk_out(endpoint, data);
}

asio::awaitable<std::vector<std::uint8_t>> PlayerWatch::bulk_in(std::uint8_t endpoint, std::size_t length)
{
    check_present();
    auto packet = co_await inner_.bulk_in(endpoint, length);
    // The start packet comes before the record, when no file number is set, so it leaves the
    // delete pending.
    if (!asked_unit_ || !asked_file_no_) co_return packet;
    // Not reached when bulk_in throws, so delete_unanswered() then still names the file.
    unanswered_.reset();
    // A packet shorter than the magic is compared at its own length and so never matches.
    std::string_view const magic(reinterpret_cast<char const*>(packet.data()),
                                 std::min(packet.size(), core::magic::kDeleteDone.size()));
    if (magic == core::magic::kDeleteDone) {
        deleted_.push_back({*asked_file_no_, *asked_unit_});
        if (on_delete_) on_delete_();
    }
    asked_unit_.reset();
    asked_file_no_.reset();
    co_return packet;
}

asio::awaitable<void> PlayerWatch::reset()
{
    co_await inner_.reset();
}

asio::awaitable<std::size_t> PlayerWatch::drain_in()
{
    co_return co_await inner_.drain_in();
}

asio::awaitable<bool> PlayerWatch::present()
{
    co_return co_await inner_.present();
}

std::string_view PlayerWatch::gone_text() const noexcept
{
    return change_asked_ ? core::kOutcomeUnknown : core::kNotConnected;
}

bool PlayerWatch::lost() const noexcept
{
    return inner_.lost();
}

void PlayerWatch::record_freed(std::uint8_t mem_unit, std::uint32_t file_no) const
{
    inner_.record_freed(mem_unit, file_no);
}

void PlayerWatch::record_rewritten(std::uint8_t mem_unit, std::uint32_t file_no, Rewritten stored) const
{
    inner_.record_rewritten(mem_unit, file_no, stored);
}

void PlayerWatch::entries_left(EntriesLeft const& left) const
{
    inner_.entries_left(left);
}

}   // namespace sablo::commands
