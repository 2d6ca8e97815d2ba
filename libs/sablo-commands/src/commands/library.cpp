#include "commands/commands.hpp"
#include "sablo/commands/song_info.hpp"
#include "sablo/commands/storage_info.hpp"
#include "sablo/core/api/file_records.hpp"
#include "sablo/core/api/free_songs.hpp"
#include "sablo/core/api/storage.hpp"

namespace sablo::commands {
namespace {

// The records of one type, in slot order, as the page's song records of that unit.
std::vector<SongInfo> records_of_type(std::vector<core::RioFile> const& records, std::uint32_t type,
                                      core::MemUnit mem_unit)
{
    std::vector<SongInfo> songs;
    for (auto const& record : records) {
        if (record.type != type) continue;
        songs.push_back(SongInfo::from(record));
        songs.back().mem_unit = mem_unit;
    }
    return songs;
}

}   // namespace

asio::awaitable<ordered_json> list_songs(Context& ctx, Args const& args)
{
    auto const mem_unit = args.required<core::MemUnit>("memUnit");

    // A fresh list is answered even when the player has gone meanwhile.
    if (auto cached = ctx.state.song_cache->fresh(mem_unit)) co_return std::move(*cached);
    auto device = co_await ctx.state.device->lock();
    auto const records = co_await core::list_files(device.transport(), mem_unit);
    auto songs = records_of_type(records, core::kTypeMpg3, mem_unit);
    // stored under the hold that read it, so a change let in after the read empties it after this
    ctx.state.song_cache->store(mem_unit, songs);
    co_return songs;
}

asio::awaitable<ordered_json> list_playlists(Context& ctx, Args const& args)
{
    auto const mem_unit = args.required<core::MemUnit>("memUnit");

    auto device = co_await ctx.state.device->lock();
    auto const records = co_await core::list_files(device.transport(), mem_unit);
    co_return records_of_type(records, core::kTypePls, mem_unit);
}

asio::awaitable<ordered_json> get_storage(Context& ctx, Args const& args)
{
    auto const mem_unit = args.required<core::MemUnit>("memUnit");

    auto device = co_await ctx.state.device->lock();
    auto storage = StorageInfo::from(co_await core::get_mem_info(device.transport(), mem_unit));
    storage.mem_unit = mem_unit;
    co_return storage;
}

asio::awaitable<ordered_json> delete_song(Context& ctx, Args const& args)
{
    auto const file_no = args.required<std::uint32_t>("fileNo");
    auto const mem_unit = args.required<core::MemUnit>("memUnit");

    core::FreeOutcome outcome;
    {
        auto device = co_await ctx.state.device->lock();
        core::SongToFree const song[] = {{{file_no, mem_unit}}};
        auto outcomes = co_await core::free_songs(device.transport(), song);
        outcome = std::move(outcomes.front());
    }
    // device slot released before the cache is taken: lock order
    if (outcome.freed)
        ctx.state.invalidate_song_cache(mem_unit);
    else if (outcome.entries_out)
        ctx.state.playlists_changed();
    if (outcome.error) throw *outcome.error;
    co_return nullptr;
}

}   // namespace sablo::commands
