// Any text as a call's arguments: the reader either answers a value or refuses with one of the
// framework's argument texts. Nothing else may escape, and nothing may overflow the stack.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sablo/commands/args.hpp"
#include "sablo/commands/rename_item_input.hpp"
#include "sablo/core/api/upload_text_options.hpp"

using namespace sablo;
using commands::Args;
using commands::ArgumentError;

namespace {

void check(bool ok, char const* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool no_nul(std::string const& text)
{
    return text.find('\0') == std::string::npos;
}

// Every argument error names the command and, for a value, the key.
void check_refusal(ArgumentError const& e, std::string_view key)
{
    std::string const text = e.what();
    bool const framework_text =
        text.starts_with("invalid args `" + std::string(key) + "` for command `cmd`: ") ||
        text == "command cmd missing required key " + std::string(key);
    check(framework_text, "an argument error is the framework's text");
}

template <class Read>
void attempt(std::string_view key, Read read)
{
    try {
        read();
    } catch (ArgumentError const& e) {
        check_refusal(e, key);
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const json(reinterpret_cast<char const*>(data), size);
    try {
        commands::check_args_depth("cmd", json);
    } catch (ArgumentError const& e) {
        check(std::string_view(e.what()).starts_with("invalid args `"),
              "a depth refusal is an argument error");
    }
    std::optional<Args> args;
    try {
        args.emplace("cmd", json);
    } catch (ArgumentError const& e) {
        check(std::string_view(e.what()).ends_with("nested deeper than 64 levels"),
              "only depth refuses a payload");
        return 0;
    }
    // the reader does not care for key names: two keys are enough to meet every shape of value
    for (std::string_view const key : {"a", "b"}) {
        attempt(key, [&] { args->required<bool>(key); });
        attempt(key, [&] { args->required<std::uint8_t>(key); });
        attempt(key, [&] { args->required<std::uint16_t>(key); });
        attempt(key, [&] { args->required<std::uint32_t>(key); });
        attempt(key, [&] { check(no_nul(args->required<std::string>(key)), "a text holds no NUL"); });
        attempt(key, [&] {
            for (auto const& text : args->required<std::vector<std::string>>(key))
                check(no_nul(text), "a text in a list holds no NUL");
        });
        attempt(key, [&] {
            for (auto const& item : args->required<std::vector<commands::RenameItemInput>>(key))
                check(no_nul(item.title), "a title holds no NUL");
        });
        attempt(key, [&] {
            if (auto const options = args->optional<core::UploadTextOptions>(key))
                for (auto const& word : options->custom_stop_words)
                    check(no_nul(word), "a stop word holds no NUL");
        });
        attempt(key, [&] {
            if (auto const pair = args->optional<std::pair<std::uint32_t, std::uint32_t>>(key)) (void)pair;
        });
    }
    return 0;
}
