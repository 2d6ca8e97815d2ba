#include "sablo/webdav/server.hpp"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "errors.hpp"
#include "request_slots.hpp"
#include "sablo/core/log.hpp"
#include "sablo/core/thread_name.hpp"
#include "serve_connection.hpp"
#include "share_run.hpp"

namespace sablo::webdav {
namespace {

using asio::ip::tcp;

// How long the server thread waits for a connection slot or a connection before it looks at the
// stop flag again; a stop wakes it at once where it waits for a connection.
constexpr auto kReceiveWait = std::chrono::milliseconds(500);
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

// The listening socket and the context it belongs to, destroyed in that order.
struct Listener {
    asio::io_context context{1};
    tcp::acceptor acceptor{context};
};

struct LoopShared {
    std::shared_ptr<core::DeviceSlot> device;
    std::shared_ptr<ListingCache> cache;
    std::shared_ptr<RequestSlots> slots;
    std::shared_ptr<ShareRun> run;
    std::shared_ptr<std::atomic<bool>> finished;
    std::uint16_t port = 0;
    SlowBodyRule slow_body;
    std::string address;
    ChangeHold hold_change;
};

// Whether a connection waits to be accepted, within `wait` or until the run is stopped.
bool readable_within(tcp::acceptor& acceptor, ShareRun const& run, std::chrono::milliseconds wait)
{
    // a negative descriptor is left out by poll
    pollfd watched[2] = {{acceptor.native_handle(), POLLIN, 0}, {run.stop_wakeup(), POLLIN, 0}};
    return ::poll(watched, 2, static_cast<int>(wait.count())) > 0 && (watched[0].revents & POLLIN) != 0;
}

// Each connection's thread drives its own io_context: the handler sleeps there while it waits
// for the device slot or a device operation.
void request_thread(int descriptor, ConnectionShared shared)
{
    auto const slots = shared.slots;
    core::set_thread_name("sablo-webdav-req");
    std::unique_ptr<asio::io_context> context;
    std::optional<Socket> socket;
    try {
        context = std::make_unique<asio::io_context>(1);
        socket.emplace(*context);
        socket->assign(tcp::v4(), descriptor);
    } catch (std::exception const&) {
        // out of descriptors for the context: the request is answered 500 and dropped
        refuse_connection(descriptor);
        ::close(descriptor);
        slots->close();
        return;
    }
    // The guard keeps run() going while the handler waits for the device slot; the stream's
    // timeout timers may still be pending when the connection is done, so stop rather than drain.
    auto work = asio::make_work_guard(*context);
    asio::co_spawn(*context, serve_connection(std::move(*socket), std::move(shared)),
                   [&context = *context](std::exception_ptr const&) { context.stop(); });
    context->run();
    slots->close();
}

void dispatch(Listener& listener, LoopShared const& shared, spdlog::logger& log)
{
    boost::system::error_code ec;
    tcp::socket accepted(listener.context);
    listener.acceptor.accept(accepted, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        shared.slots->close();
        return;
    }
    if (ec) {
        shared.slots->close();
        log.warn("WebDAV 服务器 recv 错误: {}", ec.message());
        // a persistent failure (EMFILE) would otherwise spin and flood the log
        std::this_thread::sleep_for(kAcceptRetryPause);
        return;
    }
    int const descriptor = accepted.release();
    try {
        std::thread(request_thread, descriptor,
                    ConnectionShared{shared.device, shared.cache, shared.slots, shared.run, shared.port,
                                     shared.slow_body, shared.hold_change})
            .detach();
    } catch (std::system_error const&) {
        refuse_connection(descriptor);
        ::close(descriptor);
        shared.slots->close();
    }
}

void run_server_loop(Listener& listener, LoopShared shared)
{
    auto& acceptor = listener.acceptor;
    auto const log = core::logger("sablo_webdav");
    log->info("WebDAV 服务器启动于 http://{}", shared.address);
    for (;;) {
        if (shared.run->stopped()) {
            log->info("WebDAV 服务器收到停止信号");
            log->info("WebDAV 服务器线程退出");
            break;
        }
        if (!shared.slots->try_open_for(kReceiveWait)) continue;
        if (!readable_within(acceptor, *shared.run, kReceiveWait)) {
            shared.slots->close();
            continue;
        }
        dispatch(listener, shared, *log);
    }
    boost::system::error_code ignored;
    acceptor.close(ignored);
    shared.finished->store(true);
}

}   // namespace

WebDavServer::WebDavServer(std::uint16_t port, SlowBodyRule slow_body, ShareBounds bounds)
    : port_(port),
      slow_body_(slow_body),
      cache_(std::make_shared<ListingCache>()),
      slots_(std::make_shared<RequestSlots>(bounds))
{}

WebDavServer::~WebDavServer()
{
    // The product's server lives until the process ends; a test's server is stopped here.
    stop();
}

std::string WebDavServer::address() const
{
    return fmt::format("127.0.0.1:{}", port_);
}

std::string WebDavServer::start(std::shared_ptr<core::DeviceSlot> device,
                                ListingCache::SongsChanged songs_changed, ChangeHold hold_change)
{
    {
        std::lock_guard hold(thread_mutex_);
        if (server_thread_ && thread_finished_ && !thread_finished_->load()) throw already_running();
    }
    if (auto lock = device->try_lock(); lock && !lock->is_open()) throw no_player_to_share();

    auto const addr = address();
    auto listener = std::make_unique<Listener>();
    auto& acceptor = listener->acceptor;
    try {
        tcp::endpoint const endpoint(asio::ip::make_address("127.0.0.1"), port_);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        acceptor.non_blocking(true);
    } catch (boost::system::system_error const& e) {
        throw bind_failed(addr, e.code().message());
    }

    cache_->clear();
    // the names listed before a stop keep their songs after it
    cache_->set_songs_changed(std::move(songs_changed));

    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto run = std::make_shared<ShareRun>();
    LoopShared shared{std::move(device),     cache_, slots_, run, finished, port_, slow_body_, addr,
                      std::move(hold_change)};
    std::thread thread;
    try {
        thread = std::thread([listener = std::move(listener), shared = std::move(shared)]() mutable {
            core::set_thread_name("sablo-webdav");
            run_server_loop(*listener, std::move(shared));
        });
    } catch (std::system_error const& e) {
        throw server_thread_failed(e.code().message());
    }
    {
        std::lock_guard hold(thread_mutex_);
        // a finished earlier thread is let go without a join
        if (server_thread_ && server_thread_->joinable()) server_thread_->detach();
        server_thread_ = std::move(thread);
        thread_finished_ = std::move(finished);
        run_ = std::move(run);
    }
    auto url = fmt::format("http://{}", addr);
    set_status({true, url});
    return url;
}

void WebDavServer::stop()
{
    std::optional<std::thread> thread;
    {
        std::lock_guard hold(thread_mutex_);
        thread.swap(server_thread_);
        if (run_) run_->stop();
    }
    if (thread && thread->joinable()) thread->join();
    set_status({});
}

WebDavStatus WebDavServer::status() const
{
    std::lock_guard hold(status_mutex_);
    return current_status_;
}

void WebDavServer::set_status(WebDavStatus status)
{
    std::lock_guard hold(status_mutex_);
    current_status_ = std::move(status);
}

std::size_t WebDavServer::requests_in_service() const
{
    return slots_->serving();
}

}   // namespace sablo::webdav
