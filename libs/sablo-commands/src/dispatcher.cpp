#include "sablo/commands/dispatcher.hpp"

#include <fmt/format.h>

#include "sablo/commands/context.hpp"

namespace sablo::commands {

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

asio::awaitable<Reply> Dispatcher::invoke(std::string name, std::string /*args_json*/)
{
    co_return Reply::failure(fmt::format("Command {} not found", name));
}

void Dispatcher::dispatch(std::string name, std::string args_json, std::function<void(Reply)> done)
{
    asio::co_spawn(impl_->runtime, invoke(std::move(name), std::move(args_json)),
                   [done = std::move(done)](std::exception_ptr error, Reply reply) {
                       if (error) reply = Reply::failure("internal error");
                       done(std::move(reply));
                   });
}

}  // namespace sablo::commands
