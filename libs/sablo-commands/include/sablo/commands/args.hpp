#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>   // ordered_json by name; json.hpp only in .cpp files

namespace sablo::commands {

// A call's arguments could not be read. what() is the framework's text that the page receives.
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The JSON object of one call, read by camelCase key before a command's body runs. A key that is
// missing or null reads as absent; a value of the wrong shape throws ArgumentError naming the key
// and the command. Only the argument types instantiated in args.cpp are accepted.
class Args {
public:
    // A payload that is no JSON object has no keys.
    Args(std::string_view command, std::string_view json);
    ~Args();
    Args(Args const&) = delete;
    Args& operator=(Args const&) = delete;

    template <class T>
    T required(std::string_view key) const;

    template <class T>
    std::optional<T> optional(std::string_view key) const;

    std::string_view command() const noexcept { return command_; }

    struct Parsed;

private:
    nlohmann::ordered_json const* find(std::string_view key) const;

    std::string command_;
    std::unique_ptr<Parsed> parsed_;
};

}   // namespace sablo::commands
