/*
 * Checks how a list of sync rules becomes JSON text and back, and how that text is kept on disk.
 * The text level pairs rules_file_text with parse_rules_file; the disk level pairs save_rules with
 * load_rules, which take no path and work on the file that the test's DataHome object exposes.
 * Most tests are tables of cases: put the folder into a known state, run the call, then look at
 * both the returned rules and the names left in the folder. The last two tests cover only how the
 * file's location is worked out.
 */
#include "sablo/commands/sync/rules_file.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "sablo/test/file_size_limit.hpp"
#include "sync/data_home.hpp"

namespace sablo::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr char const* kIdA = "0b7e4c1a-2f3d-4e5a-9b6c-7d8e9fa0b1c2";
constexpr char const* kIdB = "5f0c2d3e-4a5b-4c6d-8e7f-901a2b3c4d5e";

// A golden file that can't be read is recorded as a failure under its name and yields empty text,
// so the caller carries on. EXPECT is used because ASSERT needs a function that returns void.
std::string golden(std::string const& name)
{
    auto text = test::DataHome::read_text(fs::path(SABLO_SYNC_GOLDEN_DIR) / name);
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or("");
}

// Directory iteration has no defined order, so the names are sorted to be comparable. Sorting also
// puts "sync_rules.json" before "sync_rules.json.bad-...", which is why tests can take names[1] as
// the copy. Only one level is listed: a subfolder counts as one name.
std::vector<std::string> folder_names(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Leaves playlist_name unset; a test that needs it assigns it afterwards.
SyncRule rule(std::string id, std::string path, core::MemUnit mem_unit,
              std::optional<std::uint32_t> playlist = {}, std::optional<std::uint64_t> last = {})
{
    return {std::move(id), std::move(path), mem_unit, playlist, last};
}

TEST(SyncRulesFile, WrittenFormMatchesTheGoldenFilesAndReadsBack)
{
    test::DataHome home;
    struct Case {
        std::string golden;
        std::vector<SyncRule> rules;
    };
    // The third case takes both optional numbers to their limits, 2^32-1 and 2^64-1, which a
    // reader going through a signed or floating type would spoil. Its second path mixes a
    // backslash, quotes, a tab and two other control characters, so the writer has to escape them
    // all.
    std::vector<Case> const cases = {
        {"empty.json", {}},
        {"one_rule.json", {rule(kIdA, "/home/ann/Music", 0)}},
        {"two_rules.json",
         {rule(kIdA, "/home/ann/音乐/流行", 1, 4294967295u, 18446744073709551615u),
          rule(kIdB, "C:\\Music\\\"Live\"\t\x01\x1f/x", 7, 12u, 1765700000u)}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.golden);
        auto const expected = golden(c.golden);
        EXPECT_EQ(rules_file_text(c.rules), expected);
        // Parses the golden text, not the writer's own output, so a mistake shared by writer and
        // reader can't cancel itself out.
        EXPECT_EQ(parse_rules_file(expected), c.rules);
        save_rules(c.rules);
        // The folder is not cleared between cases, so from the second case on this also shows that
        // a save replaces the earlier content completely.
        EXPECT_EQ(home.rules_text(), expected);
        EXPECT_EQ(load_rules(), c.rules);
    }
}

TEST(SyncRulesFile, NoFileReadsAsNoRulesAndTheFirstSaveCreatesTheFolders)
{
    test::DataHome home;
    EXPECT_THAT(load_rules(), IsEmpty());
    EXPECT_FALSE(fs::exists(home.root() / "data")) << "loading creates nothing";

    save_rules({});
    EXPECT_EQ(home.rules_text(), "[]");
    // the new content replaced the file by a rename: no temporary file stays behind
    save_rules({rule(kIdA, "/m", 0)});
    EXPECT_THAT(folder_names(home.rules_folder()), ElementsAre("sync_rules.json"));
}

TEST(SyncRulesFile, LenientButStrictReadForms)
{
    test::DataHome home;
    struct Case {
        std::string name;
        std::string text;
        std::vector<SyncRule> rules;
    };
    auto const a = std::string("\"") + kIdA + "\"";
    std::vector<Case> const cases = {
        {"other members skipped, any order",
         "[{\"note\": {\"id\": [1, 2]}, \"mem_unit\": 1, \"local_path\": \"/m\", \"id\": " + a + "}]",
         {rule(kIdA, "/m", 1)}},
        {"optional keys absent or null",
         "[{\"id\": " + a + ", \"local_path\": \"/m\", \"mem_unit\": 0, \"playlist_file_no\": null}]",
         {rule(kIdA, "/m", 0)}},
        {"array form with five elements", "[[" + a + ", \"/m\", 7, 3, 99]]", {rule(kIdA, "/m", 7, 3u, 99u)}},
        {"whitespace around the array", " \t\r\n[]\n  \r\t", {}},
        {"escapes read back",
         "[[" + a + ", \"a\\\\b\\\"c\\u00e9\\/\", 0, null, null]]",
         {rule(kIdA, "a\\b\"c\xc3\xa9/", 0)}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        home.write_rules(c.text);
        EXPECT_EQ(load_rules(), c.rules);
    }
    // an extra member is gone and the array form is an object once the list is saved again
    home.write_rules("[[" + a + ", \"/m\", 7, 3, 99]]");
    save_rules(load_rules());
    EXPECT_EQ(load_rules(), std::vector{rule(kIdA, "/m", 7, 3u, 99u)});
    EXPECT_THAT(*home.rules_text(), StartsWith("[\n  {\n    \"id\": "));
}

// A rule's playlist name comes after the five keys a reader before it knows, in a rule that has
// one; anything but a string there is skipped like a key the reader does not know.
TEST(SyncRulesFile, APlaylistNameIsWrittenLastAndOnlyWhenKnown)
{
    test::DataHome home;
    auto named = rule(kIdA, "/m", 0, 3u);
    named.playlist_name = "Road \"Trip\"";
    // The two rules show that absent values are not all written alike: an unset last_sync_at
    // appears as null, while an unset playlist_name leaves out its key altogether.
    std::vector<SyncRule> const rules = {named, rule(kIdB, "/n", 1, 4u)};
    auto const text = rules_file_text(rules);
    EXPECT_EQ(text,
              std::string("[\n  {\n    \"id\": \"") + kIdA +
                  "\",\n    \"local_path\": \"/m\",\n    \"mem_unit\": 0,\n    \"playlist_file_no\": 3,\n"
                  "    \"last_sync_at\": null,\n    \"playlist_name\": \"Road \\\"Trip\\\"\"\n  },\n  {\n"
                  "    \"id\": \"" +
                  kIdB +
                  "\",\n    \"local_path\": \"/n\",\n    \"mem_unit\": 1,\n    \"playlist_file_no\": 4,\n"
                  "    \"last_sync_at\": null\n  }\n]");
    EXPECT_EQ(parse_rules_file(text), rules);

    // These are raw JSON values put in place of the name. The rule still loads with no name,
    // whereas a wrong type in a required key such as mem_unit makes the whole file unreadable.
    for (std::string_view const odd : {"3", "null", "[\"Road\"]"}) {
        SCOPED_TRACE(odd);
        home.write_rules(fmt::format(
            R"([{{"id": "{}", "local_path": "/m", "mem_unit": 0, "playlist_name": {}}}])", kIdA, odd));
        EXPECT_EQ(load_rules(), std::vector{rule(kIdA, "/m", 0)});
    }
}

// Each of these files reads as no rules; the next save keeps it aside instead of overwriting it.
TEST(SyncRulesFile, MalformedFilesReadAsNoRulesAndAreMovedAsideBeforeTheNextSave)
{
    test::DataHome home;
    auto const a = std::string("\"") + kIdA + "\"";
    auto const good = "{\"id\": " + a + ", \"local_path\": \"/m\", \"mem_unit\": 0}";
    // Appends one more member to a rule that is already complete, so the added member alone
    // decides the outcome: with("id", a) gives a rule with two equal ids, which is refused
    // although they agree.
    auto const with = [&](std::string const& key, std::string const& value) {
        return "[{\"id\": " + a + ", \"local_path\": \"/m\", \"mem_unit\": 0, \"" + key + "\": " + value +
               "}]";
    };
    struct Case {
        std::string name;
        std::string text;
    };
    // The numeric cases sit just past a limit: 256 needs a ninth bit, and 4294967296 is one more
    // than the largest playlist number. 1.0 and 1e0 equal a whole number but are refused for their
    // form. The last case shows that one bad rule discards the good one too, so no partial list is
    // ever returned here.
    std::vector<Case> const cases = {
        {"empty file", ""},
        {"an object, not an array", good},
        {"a trailing comma in the array", "[" + good + ",]"},
        {"a trailing comma in a rule", "[{\"id\": " + a + ", \"local_path\": \"/m\", \"mem_unit\": 0,}]"},
        {"text after the array", "[" + good + "] x"},
        {"a second array", "[][]"},
        {"a byte order mark", "\xEF\xBB\xBF[]"},
        {"a comment", "[] // rules"},
        {"mem_unit 256", "[{\"id\": " + a + ", \"local_path\": \"/m\", \"mem_unit\": 256}]"},
        {"mem_unit -1", "[{\"id\": " + a + ", \"local_path\": \"/m\", \"mem_unit\": -1}]"},
        {"mem_unit 1.5", "[{\"id\": " + a + ", \"local_path\": \"/m\", \"mem_unit\": 1.5}]"},
        {"mem_unit 1.0", "[{\"id\": " + a + ", \"local_path\": \"/m\", \"mem_unit\": 1.0}]"},
        {"mem_unit 1e0", "[{\"id\": " + a + ", \"local_path\": \"/m\", \"mem_unit\": 1e0}]"},
        {"mem_unit as text", "[{\"id\": " + a + ", \"local_path\": \"/m\", \"mem_unit\": \"0\"}]"},
        {"playlist_file_no above 32 bits", with("playlist_file_no", "4294967296")},
        {"last_sync_at above 64 bits", with("last_sync_at", "18446744073709551616")},
        {"last_sync_at negative", with("last_sync_at", "-5")},
        {"id twice", with("id", a)},
        {"mem_unit missing", "[{\"id\": " + a + ", \"local_path\": \"/m\"}]"},
        {"id null", "[{\"id\": null, \"local_path\": \"/m\", \"mem_unit\": 0}]"},
        {"local_path a number", "[{\"id\": " + a + ", \"local_path\": 5, \"mem_unit\": 0}]"},
        {"array form with four elements", "[[" + a + ", \"/m\", 0, null]]"},
        {"array form with six elements", "[[" + a + ", \"/m\", 0, null, null, null]]"},
        {"an element that is text", "[\"rule\"]"},
        {"an element that is null", "[null]"},
        {"a path that is not UTF-8", "[[" + a + ", \"/m\xff\", 0, null, null]]"},
        {"an invalid escape", "[[" + a + ", \"/m\\x\", 0, null, null]]"},
        {"a raw line feed in a text", "[[" + a + ", \"/m\n\", 0, null, null]]"},
        {"one good rule and one bad", "[" + good + ", {\"id\": 1}]"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without the previous case's copy, which would otherwise be counted
        // below.
        fs::remove_all(home.rules_folder());
        home.write_rules(c.text);
        EXPECT_THAT(load_rules(), IsEmpty());

        save_rules({rule(kIdB, "/new", 1)});
        EXPECT_EQ(load_rules(), std::vector{rule(kIdB, "/new", 1)});
        auto const names = folder_names(home.rules_folder());
        // ASSERT, because names[1] is read next; a failure here ends the whole test, not just this
        // case.
        ASSERT_EQ(names.size(), 2u);
        ASSERT_THAT(names[1], StartsWith("sync_rules.json.bad-"));
        auto const seconds = names[1].substr(std::string("sync_rules.json.bad-").size());
        // Needed beside the digit check, since find_first_not_of also returns npos for an empty
        // string.
        EXPECT_FALSE(seconds.empty());
        EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos);
        // The copy must hold the same bytes. For the empty file this still tells an empty copy
        // from one that can't be read, because the optional would then have no value.
        EXPECT_EQ(test::DataHome::read_text(home.rules_folder() / names[1]), c.text);

        // a readable file is replaced without a copy
        save_rules({});
        // Still two: the current file and the copy from the first save. A third name would mean
        // that a readable file had been set aside as well.
        EXPECT_EQ(folder_names(home.rules_folder()).size(), 2u);
    }
}

// Each fault fails the save with its step's text and leaves what was there as it was.
TEST(SyncRulesFile, SaveFailuresAndTheirTexts)
{
    test::DataHome home;
    auto const old_rules = std::vector{rule(kIdA, "/old", 0)};
    // far longer than the old file, so a write over it in place would be cut short inside it
    std::vector<SyncRule> const new_rules(40, rule(kIdB, "/music/" + std::string(100, 'x'), 1));
    struct Case {
        std::string name;
        std::function<void()> arrange;
        // A function rather than a number, because the limit is the size of a file that exists
        // only after arrange has run.
        std::function<rlim_t()> file_size_limit;   // none: no limit
        std::string text_start;
        std::function<void()> kept;
    };
    // In the last case the limit equals the old file's size. The forty new paths alone take 40 *
    // 107 = 4280 bytes, so the write must run into it and fail with the system's text for EFBIG.
    std::vector<Case> const cases = {
        {"a folder in the file's place", [&] { fs::create_directories(home.rules_path() / "inside"); },
         nullptr, "写入配置失败: 不是普通文件: ",
         [&] {
             EXPECT_TRUE(fs::is_directory(home.rules_path() / "inside"));
             EXPECT_THAT(folder_names(home.rules_folder()), ElementsAre("sync_rules.json"));
         }},
        {"a file where a folder of the path belongs", [&] { std::ofstream(home.root() / "data") << "x"; },
         nullptr,
         "创建配置目录失败: ", [&] { EXPECT_EQ(test::DataHome::read_text(home.root() / "data"), "x"); }},
        {"a write that fails once the file is open", [&] { save_rules(old_rules); },
         [&] { return static_cast<rlim_t>(fs::file_size(home.rules_path())); },
         "写入配置失败: File too large",
         [&] {
             EXPECT_EQ(home.rules_text(), rules_file_text(old_rules));
             EXPECT_THAT(folder_names(home.rules_folder()), ElementsAre("sync_rules.json"));
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes "data" itself, not just the rules folder: the second case leaves a plain file
        // there, which would stop the third from saving its old rules.
        fs::remove_all(home.root() / "data");
        c.arrange();
        {
            // The inner block ends the limit before kept() runs. It starts only after arrange, so
            // the setup is written without it.
            std::optional<test::FileSizeLimit> limit;
            if (c.file_size_limit) limit.emplace(c.file_size_limit());
            EXPECT_THAT([&] { save_rules(new_rules); },
                        ::testing::ThrowsMessage<SyncError>(StartsWith(c.text_start)));
        }
        c.kept();
    }
}

// A pipe would hold the listing until some writer opens it, a folder reads as nothing: each is
// refused by its path, and the pipe's writer is never waited for.
TEST(SyncRulesFile, APathThatIsNotARegularFileIsRefusedBeforeItIsRead)
{
    test::DataHome home;
    fs::create_directories(home.rules_folder());
    // The whole message is compared. For the link it must name the rules path itself, not the pipe
    // behind it.
    auto const refusal = "读取配置失败: 不是普通文件: " + home.rules_path().string();
    auto const save_refusal = "写入配置失败: 不是普通文件: " + home.rules_path().string();
    struct Case {
        std::string name;
        std::function<void(fs::path const&)> make;
    };
    std::vector<Case> const cases = {
        {"a pipe", [](fs::path const& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a link to a pipe",
         [](fs::path const& at) {
             ASSERT_EQ(::mkfifo((at.parent_path() / "pipe").c_str(), 0600), 0);
             // The relative target is resolved from the link's own folder, where the pipe was just
             // made.
             fs::create_symlink("pipe", at);
         }},
        {"a folder", [](fs::path const& at) { fs::create_directory(at); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home.rules_folder());
        fs::create_directories(home.rules_folder());
        c.make(home.rules_path());
        // a writer that only opens and closes: a read that waits for one ends instead of hanging
        std::thread writer([path = home.rules_path()] {
            struct stat st {};
            // stat follows links, so the linked pipe passes this check too, while for a folder the
            // thread ends at once. Opening a pipe for writing blocks until something opens it for
            // reading.
            if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
            int const fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        });
        EXPECT_THAT([] { load_rules(); }, ::testing::ThrowsMessage<SyncError>(refusal));
        EXPECT_THAT([] { save_rules({}); }, ::testing::ThrowsMessage<SyncError>(save_refusal));
        // lets the writer's open complete when nothing read the pipe
        int const reader = ::open(home.rules_path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // The reading end must stay open until the join: if it were closed earlier, a writer that
        // had not yet reached its open would block for good.
        writer.join();
        if (reader >= 0) ::close(reader);
        // symlink_status looks at the entry itself and not at a link's target, so this fails if
        // the refused save had put a regular file in its place.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(home.rules_path())));
    }
}

// The save follows a link to the file it names, which gets the new rules; the link stays a link.
TEST(SyncRulesFile, ALinkedFileIsReplacedThroughItsLink)
{
    test::DataHome home;
    // A folder apart from the link's, so the checks can tell which of the two receives the new
    // file and which the set-aside copy.
    auto const elsewhere = home.root() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(home.rules_folder());
    auto const old_rules = std::vector{rule(kIdA, "/old", 0)};
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the load.
    std::ofstream(elsewhere / "rules.json") << rules_file_text(old_rules);
    fs::create_symlink(elsewhere / "rules.json", home.rules_path());
    EXPECT_EQ(load_rules(), old_rules);

    auto const new_rules = std::vector{rule(kIdA, "/old", 0), rule(kIdB, "/new", 1)};
    save_rules(new_rules);
    // A rename onto the link's own path would have turned it into a regular file and left the
    // target with the old rules.
    EXPECT_TRUE(fs::is_symlink(home.rules_path()));
    EXPECT_EQ(test::DataHome::read_text(elsewhere / "rules.json"), rules_file_text(new_rules));
    EXPECT_EQ(load_rules(), new_rules);
    EXPECT_THAT(folder_names(elsewhere), ElementsAre("rules.json")) << "no temporary file left";

    // a linked file that does not read as rules is kept aside beside the link, then replaced
    std::ofstream(elsewhere / "rules.json") << "[";
    // No load comes first: the save itself finds that the existing text doesn't parse.
    save_rules(old_rules);
    EXPECT_TRUE(fs::is_symlink(home.rules_path()));
    EXPECT_EQ(test::DataHome::read_text(elsewhere / "rules.json"), rules_file_text(old_rules));
    auto const names = folder_names(home.rules_folder());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_THAT(names[1], StartsWith("sync_rules.json.bad-"));
    EXPECT_EQ(test::DataHome::read_text(home.rules_folder() / names[1]), "[");
}

TEST(SyncRulesFile, AnEmptyHomeFallsBackToTheUserDatabase)
{
    test::DataHome home;
    ::setenv("HOME", "", 1);
    ::unsetenv("XDG_DATA_HOME");
    auto const* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // Built before sync_rules_path() is called, because getpwuid returns static storage that a
    // later call may overwrite.
    auto const expected =
        application_data_folder(current_platform(), entry->pw_dir, "") / "sablo" / "sync_rules.json";
    // Only the path is compared. With HOME empty it points into the user's real home, so this test
    // must not load or save.
    EXPECT_EQ(sync_rules_path(), expected);
}

TEST(AppDataFolder, PerPlatform)
{
    struct Case {
        Platform platform;
        char const* home;
        char const* xdg;
        char const* folder;
    };
    // The platform is an argument, so both sets of rules run on any host. macOS ignores the XDG
    // value even when it is absolute; Linux uses it only when absolute and otherwise falls back to
    // .local/share under the home folder, as for "" and "data".
    for (auto const& c : std::vector<Case>{
             {Platform::MacOS, "/Users/ann", "/ignored",
              "/Users/ann/Library/Application Support/c.sablo.desktop"},
             {Platform::Linux, "/home/ann", "", "/home/ann/.local/share/c.sablo.desktop"},
             {Platform::Linux, "/home/ann", "/data/ann", "/data/ann/c.sablo.desktop"},
             // a relative XDG_DATA_HOME is invalid and ignored
             {Platform::Linux, "/home/ann", "data", "/home/ann/.local/share/c.sablo.desktop"},
         }) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(application_data_folder(c.platform, c.home, c.xdg), fs::path(c.folder));
    }
}

}   // namespace
}   // namespace sablo::commands
