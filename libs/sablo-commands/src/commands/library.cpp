#include "commands/commands.hpp"
#include "sablo/commands/song_info.hpp"
#include "sablo/commands/storage_info.hpp"
#include "sablo/core/api/delete_file.hpp"
#include "sablo/core/api/slot_scan.hpp"
#include "sablo/core/api/storage.hpp"

namespace sablo::commands {
namespace {

// The records of one type, in slot order, as the page's song records of that unit.
std::vector<SongInfo> records_of_type(std::vector<core::RioFile> const& records, std::uint32_t type,
                                      std::uint8_t unit)
{
    std::vector<SongInfo> songs;
    for (auto const& record : records) {
        if (record.type != type) continue;
        songs.push_back(SongInfo::from(record));
        songs.back().mem_unit = unit;
    }
    return songs;
}

}   // namespace

asio::awaitable<ordered_json> list_songs(Context& ctx, Args const& args)
{
    auto const unit = args.required<std::uint8_t>("memUnit");

    // A fresh list is answered even when the player has gone meanwhile.
    if (auto cached = ctx.state.song_cache->fresh(unit)) co_return std::move(*cached);
    std::vector<core::RioFile> records;
    {
        auto device = co_await ctx.state.device->lock();
        records = co_await core::list_files(device.transport(), unit);
    }
    // device slot released before the cache is taken: lock order
    auto songs = records_of_type(records, core::kTypeMpg3, unit);
    ctx.state.song_cache->store(unit, songs);
    co_return songs;
}

asio::awaitable<ordered_json> list_playlists(Context& ctx, Args const& args)
{
    auto const unit = args.required<std::uint8_t>("memUnit");

    auto device = co_await ctx.state.device->lock();
    auto const records = co_await core::list_files(device.transport(), unit);
    co_return records_of_type(records, core::kTypePls, unit);
}

asio::awaitable<ordered_json> get_storage(Context& ctx, Args const& args)
{
    auto const unit = args.required<std::uint8_t>("memUnit");

    auto device = co_await ctx.state.device->lock();
    auto storage = StorageInfo::from(co_await core::get_mem_info(device.transport(), unit));
    storage.mem_unit = unit;
    co_return storage;
}

asio::awaitable<ordered_json> delete_song(Context& ctx, Args const& args)
{
    auto const file_no = args.required<std::uint32_t>("fileNo");
    auto const unit = args.required<std::uint8_t>("memUnit");

    {
        auto device = co_await ctx.state.device->lock();
        co_await core::delete_file(device.transport(), unit, file_no);
    }
    ctx.state.invalidate_song_cache(unit);
    co_return nullptr;
}

}   // namespace sablo::commands
