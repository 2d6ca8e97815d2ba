/*
 * Pins down how Args turns a command's JSON payload into typed values, and the exact error texts
 * when it can't. Construction refuses excessive nesting, while a missing key or a value of the
 * wrong type or range shows up only when that key is read through required or optional. The tests
 * therefore keep the two stages apart: some expect the constructor to throw, the others build Args
 * first and expect the read to throw.
 */
#include "sablo/commands/args.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "sablo/commands/rename_item_input.hpp"

namespace sablo::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::ThrowsMessage;

using Transfer = std::pair<std::uint32_t, std::uint32_t>;

// One row of the refusal table: a payload, the typed read to try on it and the full error text.
// The views don't own their characters, which works because the rows are filled from string
// literals.
struct Refusal {
    std::string_view json;
    std::function<void(Args const&)> read;
    std::string_view text;
};

TEST(Args, RefusesBadArgumentsWithTheFrameworkText)
{
    auto const u8 = [](Args const& a) { a.required<std::uint8_t>("memUnit"); };
    auto const u16 = [](Args const& a) { a.required<std::uint16_t>("vid"); };
    auto const u32 = [](Args const& a) { a.required<std::uint32_t>("fileNo"); };
    auto const flag = [](Args const& a) { a.required<bool>("connected"); };
    auto const text = [](Args const& a) { a.required<std::string>("path"); };
    auto const words = [](Args const& a) { a.required<std::vector<std::string>>("paths"); };
    auto const items = [](Args const& a) { a.required<std::vector<RenameItemInput>>("items"); };
    // The only reader that uses optional. An absent or null value would give nullopt instead of an
    // error, so its rows all hold a value that is present but malformed.
    auto const pair = [](Args const& a) { a.optional<Transfer>("transferring"); };
    std::vector<Refusal> const cases = {
        {R"({})", u8, "command cmd missing required key memUnit"},
        {R"({"memunit": 0})", u8, "command cmd missing required key memUnit"},
        {R"({"memUnit": null})", u8,
         "invalid args `memUnit` for command `cmd`: invalid type: null, expected u8"},
        {R"({"memUnit": 256})", u8,
         "invalid args `memUnit` for command `cmd`: invalid value: integer `256`, expected u8"},
        {R"({"memUnit": -1})", u8,
         "invalid args `memUnit` for command `cmd`: invalid value: integer `-1`, expected u8"},
        {R"({"memUnit": "0"})", u8,
         "invalid args `memUnit` for command `cmd`: invalid type: string \"0\", expected u8"},
        {R"({"memUnit": 1.5})", u8,
         "invalid args `memUnit` for command `cmd`: invalid type: floating point `1.5`, expected u8"},
        {R"({"vid": 65536})", u16,
         "invalid args `vid` for command `cmd`: invalid value: integer `65536`, expected u16"},
        {R"({"fileNo": 4294967296})", u32,
         "invalid args `fileNo` for command `cmd`: invalid value: integer `4294967296`, expected u32"},
        {R"({"fileNo": [7]})", u32,
         "invalid args `fileNo` for command `cmd`: invalid type: sequence, expected u32"},
        {R"({"connected": 1})", flag,
         "invalid args `connected` for command `cmd`: invalid type: integer `1`, expected a boolean"},
        {R"({"path": {}})", text,
         "invalid args `path` for command `cmd`: invalid type: map, expected a string"},
        {R"({"paths": "a.mp3"})", words,
         "invalid args `paths` for command `cmd`: invalid type: string \"a.mp3\", expected a sequence"},
        // the system and the player end a text at NUL, so "real.mp3\0x" would act on real.mp3
        {R"({"path": "real.mp3\u0000x"})", text,
         "invalid args `path` for command `cmd`: invalid value: string \"real.mp3\\u0000x\", expected a "
         "string "
         "without NUL characters"},
        {R"({"paths": ["a.mp3", "\u0000"]})", words,
         "invalid args `paths` for command `cmd`: invalid value: string \"\\u0000\", expected a string "
         "without "
         "NUL characters"},
        {R"({"items": [[1, 0, "a\u0000b"]]})", items,
         "invalid args `items` for command `cmd`: invalid value: string \"a\\u0000b\", expected a string "
         "without NUL characters"},
        {R"({"paths": ["a", false]})", words,
         "invalid args `paths` for command `cmd`: invalid type: boolean `false`, expected a string"},
        // RenameItemInput, object and array forms
        {R"({"items": {}})", items,
         "invalid args `items` for command `cmd`: invalid type: map, expected a sequence"},
        {R"({"items": [5]})", items,
         "invalid args `items` for command `cmd`: invalid type: integer `5`, expected struct "
         "RenameItemInput"},
        {R"({"items": [[1, 0]]})", items,
         "invalid args `items` for command `cmd`: invalid length 2, expected struct RenameItemInput with 3 "
         "elements"},
        {R"({"items": [[1, 0, "a", 4]]})", items,
         "invalid args `items` for command `cmd`: invalid length 4, expected fewer elements in array"},
        {R"({"items": [[1, 300, "a"]]})", items,
         "invalid args `items` for command `cmd`: invalid value: integer `300`, expected u8"},
        {R"({"items": [{"memUnit": 0}]})", items,
         "invalid args `items` for command `cmd`: missing field `fileNo`"},
        {R"({"items": [{"fileNo": 1, "memUnit": 0}]})", items,
         "invalid args `items` for command `cmd`: missing field `title`"},
        {R"({"items": [{"fileNo": 1, "memUnit": 0, "title": "a", "fileNo": 2}]})", items,
         "invalid args `items` for command `cmd`: duplicate field `fileNo`"},
        {R"({"items": [{"fileNo": 1, "memUnit": 0, "title": 7}]})", items,
         "invalid args `items` for command `cmd`: invalid type: integer `7`, expected a string"},
        // the [done, total] pair
        {R"({"transferring": 3})", pair,
         "invalid args `transferring` for command `cmd`: invalid type: integer `3`, expected a tuple of size "
         "2"},
        {R"({"transferring": [3]})", pair,
         "invalid args `transferring` for command `cmd`: invalid length 1, expected a tuple of size 2"},
        {R"({"transferring": [1, 2, 3]})", pair,
         "invalid args `transferring` for command `cmd`: invalid length 3, expected fewer elements in array"},
        {R"({"transferring": [1, -2]})", pair,
         "invalid args `transferring` for command `cmd`: invalid value: integer `-2`, expected u32"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        // Built outside the expectation, so each payload must get through construction and only
        // the read may throw.
        Args const args{"cmd", c.json};
        // Eq compares the whole message, so any change of wording, even a space, fails the row.
        EXPECT_THAT([&] { c.read(args); }, ThrowsMessage<ArgumentError>(Eq(std::string(c.text))));
    }
}

TEST(Args, ReadsGoodValues)
{
    // 255 and 4294967295 are the largest u8 and u32, the accepted neighbours of the refused 256
    // and 4294967296.
    Args const args{"cmd",
                    R"({"memUnit": 255, "fileNo": 4294967295, "vid": 1114, "ok": true, "path": "a/b.mp3",
                              "none": null, "transferring": [3, 10],
                              "items": [[12, 0, "abc"], {"title": "abc", "memUnit": 0, "fileNo": 12, "extra": 1}]})"};
    EXPECT_EQ(args.required<std::uint8_t>("memUnit"), 255);
    EXPECT_EQ(args.required<std::uint32_t>("fileNo"), 4294967295u);
    EXPECT_EQ(args.required<std::uint16_t>("vid"), 1114);
    EXPECT_TRUE(args.required<bool>("ok"));
    EXPECT_EQ(args.required<std::string>("path"), "a/b.mp3");
    // For optional, null and an absent key mean the same; required refuses null as a wrong type.
    EXPECT_EQ(args.optional<Transfer>("none"), std::nullopt);
    EXPECT_EQ(args.optional<Transfer>("missing"), std::nullopt);
    EXPECT_EQ(args.optional<Transfer>("transferring"), Transfer(3, 10));
    // Both payload forms must give this one item. The array form goes by position (fileNo,
    // memUnit, title), while the object form goes by name, in any order, and ignores the unknown
    // "extra".
    RenameItemInput const item{12, 0, "abc"};
    EXPECT_THAT(args.required<std::vector<RenameItemInput>>("items"), ElementsAre(item, item));
}

TEST(Args, PayloadThatIsNoObjectHasNoKeys)
{
    // An empty text, an array, an object cut off midway and a bare number: none gives a parse
    // error, and each acts like an object without keys.
    for (auto const json : {"", "[1]", "{\"memUnit\": ", "7"}) {
        SCOPED_TRACE(json);
        Args const args{"get_storage", json};
        EXPECT_THAT([&] { args.required<std::uint8_t>("memUnit"); },
                    ThrowsMessage<ArgumentError>(
                        Eq(std::string("command get_storage missing required key memUnit"))));
    }
}

// Gives that many arrays inside one another, so nested(3) is "[[[]]]". The innermost is empty,
// which makes the depth equal to the argument.
std::string nested(std::size_t arrays)
{
    return std::string(arrays, '[') + std::string(arrays, ']');
}

// Copying JSON recurses once per level: nesting this deep overflowed the stack while the
// arguments were read (the second key makes the object grow, which copies the first value).
TEST(Args, RefusesNestingBeyondTheBoundWhereverItIs)
{
    struct Case {
        std::string json;
        std::string key;
    };
    // Enclosing objects count as levels too. With the bound at 64, the second row has one object
    // and 64 arrays, the third two objects and 63 arrays, so both reach 65, one too many. The
    // error names the top-level key, hence "textOpts" and not "customStopWords".
    std::vector<Case> const cases = {
        {R"({"paths": )" + nested(100000) + R"(, "memUnit": 0})", "paths"},
        {R"({"memUnit": 0, "unread": )" + nested(kMaxArgsDepth) + "}", "unread"},
        {R"({"textOpts": {"customStopWords": )" + nested(kMaxArgsDepth - 1) + "}}", "textOpts"},
    };
    for (auto const& c : cases) {
        // The first payload is over 200,000 characters long, so the trace shows just its start.
        SCOPED_TRACE(c.json.substr(0, 40));
        // Only the constructor runs here, so the refusal can't depend on a key being read;
        // "unread" is refused although nothing asks for it.
        EXPECT_THAT(
            [&] { Args const args("upload_song", c.json); },
            ThrowsMessage<ArgumentError>(
                Eq("invalid args `" + c.key + "` for command `upload_song`: nested deeper than 64 levels")));
    }
    // the bound itself is allowed: the object and 63 arrays
    Args const at_bound{"cmd", R"({"memUnit": 7, "deep": )" + nested(kMaxArgsDepth - 1) + "}"};
    // Reading the shallow key shows that the payload was really kept: had it been dropped like a
    // payload that is no object, memUnit would be reported missing.
    EXPECT_EQ(at_bound.required<std::uint8_t>("memUnit"), 7);
    // no object, no keys: read as before, but nothing deeper than the bound is built
    Args const array{"get_storage", nested(100000)};
    // The missing-key error, not the nesting one, is expected: with no top-level key there is
    // nothing for the nesting text to name.
    EXPECT_THAT(
        [&] { array.required<std::uint8_t>("memUnit"); },
        ThrowsMessage<ArgumentError>(Eq(std::string("command get_storage missing required key memUnit"))));
}

// Only a repeated known field is an error, as the fileNo row in the refusal table shows. Here "x"
// comes twice and the item still reads as {1, 1, ""}, which also shows that an empty title is
// accepted.
TEST(Args, RepeatedUnknownKeyIsIgnored)
{
    Args const args{"cmd", R"({"items": [{"x": 1, "x": 2, "fileNo": 1, "memUnit": 1, "title": ""}]})"};
    EXPECT_THAT(args.required<std::vector<RenameItemInput>>("items"), ElementsAre(RenameItemInput{1, 1, ""}));
}

}   // namespace
}   // namespace sablo::commands
