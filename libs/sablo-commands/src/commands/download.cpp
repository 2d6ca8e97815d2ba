#include <fmt/format.h>

#include "commands/commands.hpp"
#include "commands/replace_file.hpp"
#include "sablo/commands/errors.hpp"
#include "sablo/commands/progress.hpp"
#include "sablo/core/api/download_file.hpp"
#include "sablo/core/blocking.hpp"
#include "sablo/core/error.hpp"

namespace sablo::commands {

asio::awaitable<ordered_json> download_song(Context& ctx, Args const& args)
{
    auto const file_no = args.required<std::uint32_t>("fileNo");
    auto const mem_unit = args.required<core::MemUnit>("memUnit");
    auto const save_path = args.required<std::string>("savePath");

    // any file of the player is copied, a playlist as well as a song: nothing is written to it
    std::vector<std::uint8_t> data;
    {
        auto device = co_await ctx.state.device->lock();
        auto downloaded = co_await core::download_file(
            device.transport(), mem_unit, file_no,
            [&events = ctx.events](std::uint32_t received, std::uint32_t total) {
                emit_transfer_progress(events, kDownloadProgress, received, total);
            });
        data = std::move(downloaded.data);
    }
    // the player is free again while the disk is written
    auto const failure = co_await core::run_blocking([&] { return replace_file(save_path, data); });
    if (failure) throw save_failed(*failure);
    co_return nullptr;
}

}   // namespace sablo::commands
