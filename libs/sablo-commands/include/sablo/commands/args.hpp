#pragma once
#include <cstddef>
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

    // The value under key nests deeper than kMaxArgsDepth.
    static ArgumentError nested_too_deep(std::string_view command, std::string_view key);
};

// How deep a call's JSON may nest, the object itself being the first level. Copying, printing and
// comparing JSON recurse once per level, so deeper input could overflow the stack.
inline constexpr std::size_t kMaxArgsDepth = 64;

// Refuses JSON that nests deeper than kMaxArgsDepth with ArgumentError::nested_too_deep, naming the
// top-level key it happened under. Reads without building anything; text that is no JSON object
// passes (it has no keys).
void check_args_depth(std::string_view command, std::string_view json);

// The JSON object of one call, read by camelCase key before a command's body runs. A key that is
// missing or null reads as absent; a value of the wrong shape throws ArgumentError naming the key
// and the command. Only the argument types instantiated in args.cpp are accepted.
class Args {
public:
    // A payload that is no JSON object has no keys. Throws ArgumentError when it nests too deep.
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
