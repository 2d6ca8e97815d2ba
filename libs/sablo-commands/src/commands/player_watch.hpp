#pragma once
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "sablo/core/api/playlist.hpp"
#include "sablo/core/error.hpp"
#include "sablo/core/transport.hpp"

namespace sablo::commands {

// Thrown by PlayerWatch once the player has left the bus, past the core's handlers of device
// errors: a batch then ends at once instead of failing each song left in turn, with the retries
// and pauses of every request.
struct PlayerGone {};

// The player's link as it is, watched for the player leaving the bus (PlayerGone), for the first
// change asked of it, and for each file it confirms deleted, telling `on_delete` then: a batch
// delete that hands all its songs to one call can still say how far it has got, and which songs
// went when it ended early. An upload or a playlist add watches through it for the first two.
class PlayerWatch : public core::Transport {
public:
    PlayerWatch(core::Transport& inner, std::function<void()> on_delete)
        : inner_(inner), on_delete_(std::move(on_delete))
    {}

    std::vector<core::SongRef> const& deleted() const noexcept { return deleted_; }
    // Whether a write, an overwrite or a delete was asked of the player: before one, a player lost
    // has had nothing changed.
    bool change_asked() const noexcept { return change_asked_; }
    // The file whose delete reached the player and has had no answer yet: lost now, it may be gone.
    std::optional<core::SongRef> delete_unanswered() const noexcept { return unanswered_; }
    // What an item under way answers once the player has left: a change asked of the player may
    // have been made or not; before one, the item was not tried.
    std::string_view gone_text() const noexcept;

    asio::awaitable<void> control_out(core::ControlSetup setup, std::span<std::uint8_t const> data) override;
    asio::awaitable<std::vector<std::uint8_t>> control_in(core::ControlSetup setup) override;
    asio::awaitable<void> bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) override;
    asio::awaitable<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length) override;
    asio::awaitable<void> reset() override;
    asio::awaitable<std::size_t> drain_in() override;
    asio::awaitable<bool> present() override;
    bool lost() const noexcept override;
    void record_freed(std::uint8_t mem_unit, std::uint32_t file_no) const override;
    void record_rewritten(std::uint8_t mem_unit, std::uint32_t file_no, Rewritten stored) const override;
    void entries_left(EntriesLeft const& left) const override;

private:
    void check_present() const;

    core::Transport& inner_;
    std::function<void()> on_delete_;
    std::vector<core::SongRef> deleted_;
    // the delete asked for, by unit, then by the record naming the file
    std::optional<core::MemUnit> asked_unit_;
    std::optional<std::uint32_t> asked_file_no_;
    std::optional<core::SongRef> unanswered_;
    bool change_asked_ = false;
};

// Runs a single command's change on the watched link. Once the player has left, its failure is told
// in the user's words for that (gone_text), not in the link's.
template <typename T>
asio::awaitable<T> watched_change(PlayerWatch const& watch, asio::awaitable<T> change)
{
    std::exception_ptr failure;
    try {
        co_return co_await std::move(change);
    } catch (core::SabloError const&) {
        failure = std::current_exception();
    } catch (PlayerGone const&) {
        failure = std::current_exception();
    }
    if (watch.lost()) throw core::SabloError::other(watch.gone_text());
    std::rethrow_exception(failure);
}

}   // namespace sablo::commands
