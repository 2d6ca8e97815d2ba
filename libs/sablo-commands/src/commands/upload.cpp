#include <filesystem>

#include "commands/command_log.hpp"
#include "commands/commands.hpp"
#include "commands/item_result.hpp"
#include "commands/player_watch.hpp"
#include "sablo/commands/errors.hpp"
#include "sablo/commands/progress.hpp"
#include "sablo/core/api/batch_rename.hpp"
#include "sablo/core/api/expand_paths.hpp"
#include "sablo/core/api/storage.hpp"
#include "sablo/core/api/upload_mp3.hpp"
#include "sablo/core/blocking.hpp"
#include "sablo/text/utf8.hpp"

namespace sablo::commands {
namespace {

core::UploadTextOptions text_options(Args const& args)
{
    // absent or null: every option off, titles used as they are
    return args.optional<core::UploadTextOptions>("textOpts").value_or(core::UploadTextOptions{});
}

core::ProgressCallback upload_progress(Context& ctx)
{
    return [&events = ctx.events](std::uint32_t transferred, std::uint32_t total) {
        emit_transfer_progress(events, kUploadProgress, transferred, total);
    };
}

// A file under way when the player left: not tried, or, once its write was asked for, stored or
// not, which only a new listing tells.
core::SabloError player_gone(PlayerWatch const& watch)
{
    return core::SabloError::other(watch.gone_text());
}

// Runs one exchange with the player on the watched link. Whether it ended: false when the player
// left under a batch's file, which the caller tells as `player_gone`; any other error passes on,
// and so does a single upload's, which keeps the transfer's own text.
template <typename Exchange>
asio::awaitable<bool> exchanged(PlayerWatch const& watch, bool in_batch, Exchange exchange)
{
    try {
        co_await exchange();
        co_return true;
    } catch (core::SabloError const&) {
        if (!in_batch || !watch.lost()) throw;
    } catch (PlayerGone const&) {
    }
    co_return false;
}

// Each file is looked at and read while the device slot is free, so a slow disk (a network
// mount) holds up no other command. The slot is taken to check the room before a byte is read,
// then again to check it once more and send. A batch's file under way when the player left tells
// so (`in_batch`); a single upload keeps the transfer's error.
asio::awaitable<std::uint32_t> upload_one(Context& ctx, core::MemUnit mem_unit, std::string const& path,
                                          core::UploadTextOptions const& options, bool in_batch)
{
    auto inspect = [mem_unit, path] { return core::inspect_mp3(mem_unit, path); };
    auto const local = co_await core::run_blocking(std::move(inspect));
    {
        auto device = co_await ctx.state.device->lock();
        PlayerWatch watch(device.transport(), {});
        auto check = [&]() -> asio::awaitable<void> {
            co_await core::check_free_space(watch, mem_unit, local.content_size());
        };
        if (!co_await exchanged(watch, in_batch, check) || watch.lost()) throw player_gone(watch);
    }
    auto read = [&local, &options] { return core::read_mp3(local, options); };
    auto const prepared = co_await core::run_blocking(std::move(read));
    auto device = co_await ctx.state.device->lock();
    PlayerWatch watch(device.transport(), {});
    std::uint32_t file_no = 0;
    auto send = [&]() -> asio::awaitable<void> {
        file_no = co_await core::send_mp3(watch, mem_unit, prepared, upload_progress(ctx));
    };
    if (!co_await exchanged(watch, in_batch, send)) throw player_gone(watch);
    co_return file_no;
}

// The page shows a file's reason only for a moment; the log keeps it, with the file it belongs to.
void log_failed_upload(std::string const& path, std::string const& reason)
{
    command_log().error("upload of {} failed: {}", path, reason);
}

// With no player open the call fails as a whole before any local file is touched.
asio::awaitable<void> require_player(Context& ctx)
{
    auto device = co_await ctx.state.device->lock();
    if (!device.is_open()) throw not_connected();
}

}   // namespace

asio::awaitable<ordered_json> upload_song(Context& ctx, Args const& args)
{
    auto const path = args.required<std::string>("path");
    auto const mem_unit = args.required<core::MemUnit>("memUnit");
    auto const options = text_options(args);

    std::uint32_t file_no = 0;
    try {
        // a quitting application waits for the file under way
        auto const pass = ctx.state.exit_gate->enter_whole();
        co_await require_player(ctx);
        file_no = co_await upload_one(ctx, mem_unit, path, options, false);
    } catch (core::SabloError const& e) {
        log_failed_upload(path, err_string(e));
        throw;
    }
    ctx.state.invalidate_song_cache(mem_unit);
    co_return file_no;
}

asio::awaitable<ordered_json> upload_song_batch(Context& ctx, Args const& args)
{
    auto const paths = args.required<std::vector<std::string>>("paths");
    auto const mem_unit = args.required<core::MemUnit>("memUnit");
    auto const options = text_options(args);

    // a quitting application waits for the file under way, and sends no other
    auto const pass = ctx.state.exit_gate->enter();
    try {
        co_await require_player(ctx);
    } catch (core::SabloError const& e) {
        for (auto const& path : paths)
            log_failed_upload(path, err_string(e));
        throw;
    }
    auto outcomes = ordered_json::array();
    for (auto const& path : paths) {
        ordered_json outcome;
        outcome["path"] = path;
        auto fail = [&outcome](std::string error) {
            outcome["success"] = false;
            outcome["file_no"] = std::int64_t{-1};
            outcome["error"] = std::move(error);
        };
        if (pass.stopping()) {
            fail(std::string(core::kQuitNotTried));
        } else {
            try {
                auto const file_no = co_await upload_one(ctx, mem_unit, path, options, true);
                outcome["success"] = true;
                outcome["file_no"] = std::int64_t{file_no};
                outcome["error"] = "";
            } catch (core::SabloError const& e) {
                // one file's failure, a lost player included, never stops the batch
                fail(err_string(e));
                log_failed_upload(path, outcome["error"].get<std::string>());
            }
        }
        outcome["result"] = item_result(outcome["success"].get<bool>(), outcome["error"].get<std::string>());
        outcomes.push_back(std::move(outcome));
    }
    ctx.state.invalidate_song_cache(mem_unit);
    co_return outcomes;
}

asio::awaitable<ordered_json> expand_paths(Context&, Args const& args)
{
    auto const paths = args.required<std::vector<std::string>>("paths");

    // the folder walk waits for the disk, so it stays off the runtime's threads
    auto const found = co_await core::run_blocking([&paths] { return core::expand_paths(paths); });
    auto answer = ordered_json::array();
    for (auto const& path : found)
        answer.push_back(text::lossy_utf8(path.native()));
    co_return answer;
}

}   // namespace sablo::commands
