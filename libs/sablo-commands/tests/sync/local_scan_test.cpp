/*
 * Checks the recursive scan for MP3 files against real folders, links and pipes, and against
 * listers that stand in for the file system. A scan yields an outcome, a map from file name to the
 * paths that carry it, and a list of gaps naming what it could not take. The tests hold these
 * three together: a gap goes with Incomplete, while files found elsewhere are still kept. Most
 * expected gaps end in the system's own error text, so they depend on the wording of the C
 * library.
 */
#include "sablo/commands/sync/local_scan.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "player_commands.hpp"

namespace sablo::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// Gives each name once, however many paths it has, and sorts them so that the order of the map
// does not matter to the tests.
std::vector<std::string> names_of(LocalScan const& scan)
{
    std::vector<std::string> names;
    for (auto const& [name, path] : scan.files)
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

void touch(fs::path const& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

class LocalScanTree : public ::testing::Test {
protected:
    // Builds one tree with a case for each rule. The names nodot, x.mp3.txt, z.mp33 and a bare
    // .mp3 must be left out, while folder.mp3 is a folder and must be entered. The byte 0xff is
    // not valid UTF-8: as a file name it becomes a gap, but the folder starting with 0xfe is still
    // walked, because only the file name h.mp3 is used as a key.
    void SetUp() override
    {
        auto const& root = dir.path;
        for (char const* name :
             {"a.mp3", "b.MP3", "c.Mp3", ".mp3", ".hidden.mp3", "nodot", "x.mp3.txt", "z.mp33", "sub/d.mp3",
              ".hiddendir/e.mp3", "folder.mp3/g.mp3", "\xff.mp3", "\xfe-dir/h.mp3"})
            touch(root / "tree" / name);
        touch(root / "outside/f.mp3");
        fs::create_symlink(root / "tree/a.mp3", root / "tree/link.mp3");
        fs::create_directory_symlink(root / "outside", root / "tree/linkdir");
        // A pipe is neither a song nor a gap, whatever its name; it appears in none of the
        // expected lists.
        ASSERT_EQ(::mkfifo((root / "tree/pipe.mp3").c_str(), 0644), 0);
        // This link lies beside the tree, not in it, so it matters only when a test passes it as
        // the root.
        fs::create_directory_symlink(root / "tree", root / "tree-link");
    }
    // What the tree holds that the scan can neither name nor enter, below `root`.
    std::vector<std::string> unnamed(fs::path const& root) const
    {
        // The bytes ef bf bd are U+FFFD, the replacement character, which stands in the message
        // for the invalid 0xff. The path of the link starts with the root as passed in, but its
        // target is the text stored in the link, so that part stays the same when the scan starts
        // at tree-link.
        return {(root / "\xef\xbf\xbd.mp3").string() + ": Invalid or incomplete multibyte or wide character",
                (root / "linkdir").string() + " -> " + (dir.path / "outside").string() + ": Is a directory"};
    }
    test::TempDir dir;
};

TEST_F(LocalScanTree, KeepsMp3FilesOfAnyCaseAndLinksToThemAndNamesWhatItCannotTake)
{
    auto const scan = scan_local_mp3_files(dir.path / "tree");
    EXPECT_EQ(scan.outcome, LocalScan::Outcome::Incomplete);
    EXPECT_THAT(scan.gaps, UnorderedElementsAreArray(unnamed(dir.path / "tree")));
    EXPECT_THAT(names_of(scan), ElementsAre(".hidden.mp3", "a.mp3", "b.MP3", "c.Mp3", "d.mp3", "e.mp3",
                                            "g.mp3", "h.mp3", "link.mp3"));
    EXPECT_THAT(scan.files.at("d.mp3"), ElementsAre(dir.path / "tree/sub/d.mp3"));
    // The path keeps the raw 0xfe byte; only messages get the replacement character, so the file
    // can still be opened.
    EXPECT_THAT(scan.files.at("h.mp3"), ElementsAre(dir.path / "tree/\xfe-dir/h.mp3"));
    EXPECT_THAT(scan.files.at("link.mp3"), ElementsAre(dir.path / "tree/link.mp3"));
}

TEST_F(LocalScanTree, ARootThatIsALinkIsFollowedAndKeepsItsPathAsGiven)
{
    auto const scan = scan_local_mp3_files(dir.path / "tree-link");
    EXPECT_THAT(scan.gaps, UnorderedElementsAreArray(unnamed(dir.path / "tree-link")));
    EXPECT_THAT(names_of(scan), ElementsAre(".hidden.mp3", "a.mp3", "b.MP3", "c.Mp3", "d.mp3", "e.mp3",
                                            "g.mp3", "h.mp3", "link.mp3"));
    // The key is the same as for a scan of tree; only the path shows which root was used.
    EXPECT_THAT(scan.files.at("a.mp3"), ElementsAre(dir.path / "tree-link/a.mp3"));
}

TEST_F(LocalScanTree, ARootThatIsNoFolderIsMissingAndAnEmptyFolderIsComplete)
{
    fs::create_symlink(dir.path / "nowhere", dir.path / "dangling");
    fs::create_directory(dir.path / "empty");
    struct Case {
        fs::path root;
        LocalScan::Outcome outcome;
    };
    // Missing covers both a root that does not exist and one that is a file, so a caller can tell
    // these from an empty folder, which is Complete with the same empty file map.
    for (auto const& c : std::vector<Case>{
             {dir.path / "absent", LocalScan::Outcome::Missing},
             {dir.path / "tree/a.mp3", LocalScan::Outcome::Missing},
             {dir.path / "tree/a.mp3/below", LocalScan::Outcome::Missing},
             {dir.path / "dangling", LocalScan::Outcome::Missing},
             {"", LocalScan::Outcome::Missing},
             {dir.path / "empty", LocalScan::Outcome::Complete},
         }) {
        SCOPED_TRACE(c.root);
        auto const scan = scan_local_mp3_files(c.root);
        EXPECT_EQ(scan.outcome, c.outcome);
        EXPECT_THAT(scan.files, IsEmpty());
    }
}

TEST_F(LocalScanTree, AFolderThatCannotBeListedMakesTheScanIncompleteAndKeepsTheRest)
{
    // the lister fails on "sub" outright and on ".hiddendir" after its first entry
    auto const lister = [&](fs::path const& folder) {
        // The real listing is taken first so that .hiddendir still has its entry next to the
        // error. An error therefore does not discard entries: e.mp3 is expected below, while d.mp3
        // is lost with the empty listing of sub.
        auto listing = list_folder(folder);
        if (folder.filename() == "sub") return FolderListing{{}, "sub: Permission denied"};
        if (folder.filename() == ".hiddendir") listing.error = "hidden: Input/output error";
        return listing;
    };
    auto const scan = scan_local_mp3_files(dir.path / "tree", lister);
    EXPECT_EQ(scan.outcome, LocalScan::Outcome::Incomplete);
    auto gaps = unnamed(dir.path / "tree");
    // The lister's error goes into the gaps word for word, with no path added by the scan.
    gaps.push_back("sub: Permission denied");
    gaps.push_back("hidden: Input/output error");
    EXPECT_THAT(scan.gaps, UnorderedElementsAreArray(gaps));
    EXPECT_THAT(names_of(scan),
                ElementsAre(".hidden.mp3", "a.mp3", "b.MP3", "c.Mp3", "e.mp3", "g.mp3", "h.mp3", "link.mp3"));
}

// The real listing of a folder the user may not read, as an unprivileged user: root reads any
// folder whatever its mode.
TEST_F(LocalScanTree, TheSystemListingReportsAnUnreadableFolder)
{
    // This replaces the whole mode with 0755, so that the child process, which runs as another
    // user, can pass through the folder to reach the tree.
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    // Mode 0 takes away reading and searching, which is why d.mp3 is absent from the expected
    // names.
    ASSERT_EQ(::chmod((dir.path / "tree/sub").c_str(), 0), 0);
    // The result is flattened into one string because in the root case it has to cross a pipe
    // between two processes. Gaps and names are both sorted, so equal scans give equal text.
    auto const summary = [&] {
        auto const scan = scan_local_mp3_files(dir.path / "tree");
        std::string text = scan.outcome == LocalScan::Outcome::Incomplete ? "incomplete" : "not incomplete";
        auto gaps = scan.gaps;
        std::sort(gaps.begin(), gaps.end());
        for (auto const& gap : gaps)
            text += " " + gap;
        for (auto const& name : names_of(scan))
            text += " " + name;
        return text;
    };
    std::string seen;
    if (::geteuid() != 0) {
        seen = summary();
    } else {
        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        pid_t const child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_ends[0]);
            // The group has to go first: once the user id is dropped, the process may no longer
            // change its group. The child leaves through _exit so that it runs neither the test
            // framework's remaining code nor the destructor of dir, which the parent still needs.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            auto const text = summary();
            auto const written = ::write(pipe_ends[1], text.data(), text.size());
            ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
        }
        ::close(pipe_ends[1]);
        char buffer[4096];
        ssize_t n = 0;
        // The loop ends at end of file, which comes only when every write end is closed, hence the
        // close above. Reading before waitpid keeps a child with much output from blocking on a
        // full pipe.
        while ((n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0)
            seen.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe_ends[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Status 2 means the change of user failed and 3 that the text was not written in full.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    ::chmod((dir.path / "tree/sub").c_str(), 0755);
    auto gaps = unnamed(dir.path / "tree");
    gaps.push_back((dir.path / "tree/sub").string() + ": Permission denied");
    // Sorted by bytes the gaps come as linkdir, sub, then the name starting with 0xef, the order
    // that summary gives them.
    std::sort(gaps.begin(), gaps.end());
    std::string expected = "incomplete";
    for (auto const& gap : gaps)
        expected += " " + gap;
    EXPECT_EQ(seen, expected + " .hidden.mp3 a.mp3 b.MP3 c.Mp3 e.mp3 g.mp3 h.mp3 link.mp3");
}

// A link stands for the file it names. One to a folder is not walked, and one whose target is
// gone or cannot be looked at may stand for songs (a disk that is not mounted): either leaves the
// folder incomplete, and is named with its target.
TEST(LocalScan, ALinkCountsByWhatItNames)
{
    struct Case {
        std::string name;
        fs::path target;
        bool kept;
        std::string reason;   // empty: the folder stays complete
    };
    // Relative targets are resolved from the folder holding the link. The link named loop.mp3
    // points to itself, and a component of 300 characters is over the usual limit of 255, so
    // looking up either fails. The pair "to a folder.mp3" and "albums" shows that a link to a
    // folder is a gap whatever its own name.
    std::vector<Case> const cases = {
        {"to a file.mp3", "real.mp3", true, ""},
        {"to a link to a file.MP3", "alias.mp3", true, ""},
        {"to a pipe.mp3", "pipe", false, ""},
        {"to a folder.mp3", "folder", false, "Is a directory"},
        {"albums", "folder", false, "Is a directory"},
        {"dangling.mp3", "nowhere.mp3", false, "No such file or directory"},
        {"albums on a lost disk", "/nonexistent-sablo-disk/albums", false, "No such file or directory"},
        {"loop.mp3", "loop.mp3", false, "Too many levels of symbolic links"},
        {"through a file.mp3", "real.mp3/below", false, "Not a directory"},
        {"unreadable.mp3", std::string(300, 'x'), false, "File name too long"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the gap of one link out of the next case's outcome.
        test::TempDir root;
        touch(root.path / "real.mp3");
        fs::create_directory(root.path / "folder");
        ASSERT_EQ(::mkfifo((root.path / "pipe").c_str(), 0644), 0);
        fs::create_symlink("real.mp3", root.path / "alias.mp3");
        // The target is stored as plain text and not checked, which is what lets the dangling and
        // looping links be made.
        fs::create_symlink(c.target, root.path / c.name);
        auto const scan = scan_local_mp3_files(root.path);
        EXPECT_EQ(scan.files.contains(c.name), c.kept);
        EXPECT_EQ(scan.outcome == LocalScan::Outcome::Complete, c.reason.empty());
        if (c.reason.empty())
            EXPECT_THAT(scan.gaps, IsEmpty());
        else
            EXPECT_THAT(scan.gaps, ElementsAre((root.path / c.name).string() + " -> " + c.target.string() +
                                               ": " + c.reason));
    }
}

// Which of two files of one name reached the player would be the walk's order: the run needs both.
TEST(LocalScan, KeepsEveryFileOfOneName)
{
    auto const lister = [](fs::path const& folder) {
        // The root offers a folder x and a file s.mp3; any other folder offers just s.mp3, so the
        // walk ends one level down. None of these entries exist on disk, so the kind given by the
        // lister is what counts.
        if (folder == "/r")
            return FolderListing{{{"x", FolderEntry::Kind::Folder}, {"s.mp3", FolderEntry::Kind::File}}, {}};
        return FolderListing{{{"s.mp3", FolderEntry::Kind::File}}, {}};
    };
    test::TempDir root;   // the root must be a real folder; the lister decides what lies below it
    auto const scan = scan_local_mp3_files(root.path, [&](fs::path const& folder) {
        return lister(folder == root.path ? fs::path("/r") : folder);
    });
    EXPECT_EQ(scan.outcome, LocalScan::Outcome::Complete);
    ASSERT_EQ(scan.files.size(), 1u);
    // The order is checked too: the file below x, which is listed first, comes before the one
    // beside it.
    EXPECT_THAT(scan.files.at("s.mp3"), ElementsAre(root.path / "x/s.mp3", root.path / "s.mp3"));
}

}   // namespace
}   // namespace sablo::commands
