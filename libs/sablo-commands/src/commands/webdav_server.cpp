/*
 * Starts, stops, queries and mounts the WebDAV share. Before the server is started, the two sides
 * are tied together: the commands reach the share's listings through the callbacks set on
 * `other_views`, and the share reaches the song cache through a callback handed to the start.
 * Stopping and mounting go through run_blocking, while starting and the status query run directly
 * in the coroutine.
 */
#include <stdexcept>

#include "commands/commands.hpp"
#include "sablo/core/blocking.hpp"
#include "sablo/core/error.hpp"
#include "sablo/webdav/mount.hpp"

namespace sablo::commands {

asio::awaitable<ordered_json> start_webdav(Context& ctx, Args const&)
{
    // each side's changes drop the other's cached views of the units
    auto const song_cache = ctx.state.song_cache;
    // The callbacks capture this handle by value, as they are called after this coroutine and its
    // locals are gone.
    auto const listings = ctx.webdav->cache();
    ctx.state.other_views->set([listings] { listings->clear(); });
    ctx.state.other_views->set_unit_changed(
        [listings](core::MemUnit mem_unit) { listings->unit_changed(mem_unit); });
    ctx.state.other_views->set_replaced(
        [listings](core::MemUnit mem_unit, std::uint32_t old_file_no, std::uint32_t new_file_no) {
            listings->song_replaced(mem_unit, old_file_no, new_file_no);
        });
    ctx.state.other_views->set_record_hooks(
        {[listings](core::MemUnit mem_unit, std::uint32_t file_no) {
             listings->record_freed(mem_unit, file_no);
         },
         [listings](core::MemUnit mem_unit, std::uint32_t file_no, core::Transport::Rewritten stored) {
             listings->record_rewritten(mem_unit, file_no, stored.size, stored.mod_date);
         }});
    // a change through the share holds the application's exit as a command's does
    auto hold_change = [gate = ctx.state.exit_gate]() -> std::shared_ptr<void> {
        auto pass = gate->enter();
        if (pass.stopping()) return nullptr;   // the exit has begun: nothing starts now
        // The share gets the pass behind an untyped pointer, so the pass lives until the last copy
        // of that pointer is dropped. The null above means the change is refused.
        return std::make_shared<ExitGate::Pass>(std::move(pass));
    };
    try {
        co_return ctx.webdav->start(
            ctx.state.device, [song_cache](core::MemUnit mem_unit) { song_cache->invalidate(mem_unit); },
            std::move(hold_change));
    } catch (std::runtime_error const& e) {
        // The dispatcher turns a SabloError into text for the page; a plain runtime_error would
        // reach the page only as "internal error".
        throw core::SabloError::other(e.what());
    }
}

asio::awaitable<ordered_json> stop_webdav(Context& ctx, Args const&)
{
    // the stop joins the server thread; the runtime thread is not held meanwhile
    auto& server = *ctx.webdav;
    co_await core::run_blocking([&server] { server.stop(); });
    co_return nullptr;
}

asio::awaitable<ordered_json> get_webdav_status(Context& ctx, Args const&)
{
    auto const status = ctx.webdav->status();
    ordered_json answer;
    // "addr" is present only while the server runs.
    if (!status.running) {
        answer["type"] = "stopped";
    } else {
        answer["type"] = "running";
        answer["addr"] = status.addr;
    }
    co_return answer;
}

asio::awaitable<ordered_json> mount_webdav(Context&, Args const&)
{
    auto const result = co_await core::run_blocking([] { return webdav::mount_webdav(); });
    // The same text field serves both ways: as the error when the mount failed, else as the
    // answer.
    if (!result.ok) throw core::SabloError::other(result.text);
    co_return result.text;
}

}   // namespace sablo::commands
