#include "sablo/core/api/batch_frees.hpp"

#include <array>

// g++ 12 inlines the coroutine frame's allocation through Asio's recycling allocator and then
// warns that Asio's own operator delete does not match it; the pair is Asio's and does match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace sablo::core {

asio::awaitable<FreeOutcome> BatchFrees::free(Transport& transport, SongRef old_song, RioFile const& copy)
{
    if (units_) units_->stored(old_song.mem_unit, copy);
    std::array<SongToFree, 1> const song = {
        {{.song = old_song, .replacement = copy.file_no, .expected = {}}}};
    auto const outcomes = co_await free_songs(transport, song, {}, &units_);
    if (outcomes.front().freed) replaced_.push_back({old_song, copy.file_no});
    co_return outcomes.front();
}

}   // namespace sablo::core
