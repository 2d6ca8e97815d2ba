#include "sablo/commands/dispatcher.hpp"

#include <cerrno>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "commands/command_log.hpp"
#include "commands/commands.hpp"
#include "sablo/commands/context.hpp"
#include "sablo/commands/errors.hpp"
#include "sablo/commands/sync/rules_file.hpp"
#include "sablo/core/error.hpp"

namespace sablo::commands {
namespace {

using Table = std::map<std::string, Handler, std::less<>>;

// The application's 43 command names. A name bound to nullptr belongs to a subsystem that is not
// built yet and is answered like an unknown name.
Table const& command_table()
{
    static Table const table = {
        {"open_device", &open_device},
        {"open_device_force", &open_device_force},
        {"close_device", &close_device},
        {"is_connected", &is_connected},
        {"list_usb_devices", &list_usb_devices},
        {"get_storage", &get_storage},
        {"list_songs", &list_songs},
        {"list_playlists", &list_playlists},
        {"list_playlist_songs", &list_playlist_songs},
        {"get_song_detail", &get_song_detail},
        {"upload_song", &upload_song},
        {"upload_song_batch", &upload_song_batch},
        {"expand_paths", &expand_paths},
        {"download_song", &download_song},
        {"delete_song", &delete_song},
        {"create_playlist", &create_playlist},
        {"add_song_to_playlist", &add_song_to_playlist},
        {"repair_playlist_encoding", &repair_playlist_encoding},
        {"rename_song", &rename_song},
        {"preview_slug", &preview_slug},
        {"preview_strip", &preview_strip},
        {"batch_slug_songs", &batch_slug_songs},
        {"batch_strip_songs", &batch_strip_songs},
        {"batch_slug_all_songs", &batch_slug_all_songs},
        {"batch_strip_all_songs", &batch_strip_all_songs},
        {"preview_repair_encoding", &preview_repair_encoding},
        {"repair_song_encoding", &repair_song_encoding},
        {"repair_selected_encoding", &repair_selected_encoding},
        {"repair_all_songs_encoding", &repair_all_songs_encoding},
        {"update_tray_tooltip", &update_tray_tooltip},
        {"play_song", &play_song},
        {"pause_audio", &pause_audio},
        {"resume_audio", &resume_audio},
        {"stop_audio", &stop_audio},
        {"get_playback_state", &get_playback_state},
        {"start_webdav", &start_webdav},
        {"stop_webdav", &stop_webdav},
        {"get_webdav_status", &get_webdav_status},
        {"mount_webdav", &mount_webdav},
        {"list_sync_rules", &list_sync_rules},
        {"add_sync_rule", &add_sync_rule},
        {"delete_sync_rule", &delete_sync_rule},
        {"run_sync", &run_sync},
    };
    return table;
}

// The text of a failure no layer answered for, for the one log line it gets.
std::string describe(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}   // namespace

std::vector<std::string> command_names()
{
    std::vector<std::string> names;
    for (auto const& entry : command_table())
        names.push_back(entry.first);
    return names;
}

struct Dispatcher::Impl {
    explicit Impl(Context& c) : context(c) {}
    Context& context;
    asio::thread_pool runtime{4};
};

Dispatcher::Dispatcher(Context& context) : impl_(std::make_unique<Impl>(context)) {}

Dispatcher::~Dispatcher()
{
    impl_->runtime.join();
}

asio::any_io_executor Dispatcher::executor()
{
    return impl_->runtime.get_executor();
}

// The one place where the layers' failures become the page's text. Each layer's error type has its
// clause; anything else is a fault of the program and leaves invoke (dispatch answers it).
asio::awaitable<Reply> Dispatcher::invoke(std::string name, std::string args_json)
{
    auto const entry = command_table().find(name);
    if (entry == command_table().end() || entry->second == nullptr)
        co_return Reply::failure(unknown_command(name));
    std::string failure;
    try {
        Args const args{name, args_json};
        auto const answer = co_await entry->second(impl_->context, args);
        // a title the player garbled must not lose the whole answer
        co_return Reply::success(answer.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    } catch (ArgumentError const& e) {
        failure = e.what();
    } catch (core::SabloError const& e) {
        failure = err_string(e);
    } catch (SyncError const& e) {
        failure = e.what();
    } catch (std::bad_alloc const&) {
        // "std::bad_alloc" tells the user nothing; the system's own words for it do
        failure = std::error_code(ENOMEM, std::system_category()).message();
    }
    co_return Reply::failure(std::move(failure));
}

void Dispatcher::dispatch(std::string name, std::string args_json, std::function<void(Reply)> done)
{
    auto task = invoke(name, std::move(args_json));
    asio::co_spawn(
        impl_->runtime, std::move(task),
        [done = std::move(done), name = std::move(name)](std::exception_ptr const& error, Reply reply) {
            if (error) {
                command_log().error("{}: {}", name, describe(error));
                reply = Reply::failure("internal error");
            }
            done(std::move(reply));
        });
}

}   // namespace sablo::commands
