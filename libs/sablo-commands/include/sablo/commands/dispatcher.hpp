#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sablo/core/asio.hpp"

namespace sablo::commands {

struct Context;

// A command's answer: ok with the result as compact JSON text, or not ok with the error text.
struct Reply {
    bool ok = false;
    std::string value;

    static Reply success(std::string json) { return {true, std::move(json)}; }
    static Reply failure(std::string text) { return {false, std::move(text)}; }
};

// The names of the application's commands, in name order.
std::vector<std::string> command_names();

// Routes the application's named commands to their handlers and runs each on the async runtime.
class Dispatcher {
public:
    explicit Dispatcher(Context& context);
    ~Dispatcher();
    Dispatcher(Dispatcher const&) = delete;
    Dispatcher& operator=(Dispatcher const&) = delete;

    // Starts the command and returns at once; done receives the reply once, on a runtime thread.
    void dispatch(std::string name, std::string args_json, std::function<void(Reply)> done);

    // The same call for a caller that is already a coroutine.
    asio::awaitable<Reply> invoke(std::string name, std::string args_json);

    asio::any_io_executor executor();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}   // namespace sablo::commands
