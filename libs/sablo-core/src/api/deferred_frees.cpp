#include "sablo/core/api/deferred_frees.hpp"

#include <algorithm>
#include <utility>

#include "sablo/core/api/rename.hpp"
#include "sablo/core/device_slot.hpp"
#include "sablo/core/log.hpp"

// g++ 12 inlines the coroutine frame's allocation through Asio's recycling allocator and then
// warns that Asio's own operator delete does not match it; the pair is Asio's and does match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sablo::core {

void DeferredFrees::add(SongRef old_song, std::uint32_t new_copy)
{
    pending_.push_back({.song = old_song, .replacement = new_copy, .expected = {}});
}

bool DeferredFrees::involves(SongRef song) const
{
    return std::any_of(pending_.begin(), pending_.end(), [&](SongToFree const& p) {
        return p.song == song || (p.song.mem_unit == song.mem_unit && p.replacement == song.file_no);
    });
}

asio::awaitable<void> DeferredFrees::flush(Transport& transport)
{
    if (pending_.empty()) co_return;
    auto const songs = std::exchange(pending_, {});
    static auto const log = logger("sablo_core::api::rename");
    std::optional<SabloError> failure;
    std::vector<FreeOutcome> outcomes;
    // a player off the bus is asked nothing more: its songs stay as they are
    if (transport.lost()) failure = SabloError::other(kNotConnected);
    try {
        if (!failure) outcomes = co_await free_songs(transport, songs, {});
    } catch (SabloError const& e) {
        failure = e;
    }
    for (std::size_t i = 0; i < songs.size(); ++i) {
        auto const& song = songs[i].song;
        auto const copy = *songs[i].replacement;
        if (!failure && outcomes[i].freed) {
            replaced_.push_back({song, copy});
            // gone, but a playlist may still name its number instead of the copy
            if (outcomes[i].error) left_.push_back({song, *outcomes[i].error});
            continue;
        }
        // no outcomes at all when the frees failed before their first write
        auto const why = failure             ? *failure
                         : outcomes[i].error ? *outcomes[i].error
                                             : SabloError::file_not_on_unit("overwrite_with_fallback",
                                                                            song.file_no, song.mem_unit);
        log->warn(
            "overwrite_with_fallback: old file_no={} mem_unit={} stays, so its new copy file_no={} goes: {}",
            song.file_no, song.mem_unit, copy, why.what());
        bool const entries_moved = !failure && outcomes[i].entries_out;
        bool twice = entries_moved || transport.lost();
        if (!twice) twice = co_await free_new_copy(transport, song.mem_unit, song.file_no, copy);
        left_.push_back({song, twice ? SabloError::copy_left_twice(copy, why) : why});
    }
}

std::optional<SabloError> DeferredFrees::left_error(SongRef old_song) const
{
    auto const it =
        std::find_if(left_.begin(), left_.end(), [&](Left const& l) { return l.old_song == old_song; });
    if (it == left_.end()) return std::nullopt;
    return it->error;
}

}   // namespace sablo::core
