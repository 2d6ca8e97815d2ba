/*
 * Checks how expand_paths turns a mixed list of files and folders into a flat list of mp3 paths,
 * and how collect_mp3_files walks one folder for it. Each test builds a small tree under its own
 * temporary folder, which is removed afterwards. Listing order belongs to the file system, so the
 * tests either ignore it or read it from the disk.
 */
#include <gmock/gmock.h>

#include <fstream>
#include <random>

#include "api/collect_mp3_files.hpp"
#include "sablo/core/api/expand_paths.hpp"

namespace sablo::core {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

class ExpandPaths : public testing::Test {
protected:
    void SetUp() override
    {
        // The random suffix keeps test processes that run at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("sablo-expand-" + std::to_string(std::random_device{}()));
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path touch(fs::path const& relative)
    {
        auto path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream{path} << "x";
        return path;
    }
    // Only builds the path; unlike touch it creates nothing, so tests can name files that do not
    // exist.
    std::string at(fs::path const& relative) const { return (root_ / relative).string(); }

    fs::path root_;
};

TEST_F(ExpandPaths, KeepsMp3FilesInOrderAndWalksFolders)
{
    touch("F/1.mp3");
    touch("F/sub/2.mp3");
    touch("F/sub/deeper/3.mp3");
    touch("F/cover.jpg");
    touch("F/LOUD.MP3");
    touch("F/._song.mp3");
    touch("F/.mp3");
    touch("F/a.tar.mp3");

    // Only lower-case .mp3 counts, so b.MP3 is dropped like c.wav. A bare ".mp3" goes too, since
    // std::filesystem sees a name without an extension. That leaves a, five files from F, x and a
    // again: eight.
    std::vector<std::string> const given = {at("a.mp3"), at("b.MP3"), at("c.wav"), at("F"),
                                            at("x.mp3"), at("a.mp3"), ".mp3"};
    auto const found = expand_paths(given);

    // Given files come as given, unchecked and not de-duplicated; the folder's files sit where
    // the folder was named, in listing order, which the test does not assume.
    ASSERT_EQ(found.size(), 8u);
    EXPECT_EQ(found[0], fs::path(at("a.mp3")));
    EXPECT_THAT(std::vector(found.begin() + 1, found.begin() + 6),
                UnorderedElementsAre(fs::path(at("F/1.mp3")), fs::path(at("F/sub/2.mp3")),
                                     fs::path(at("F/sub/deeper/3.mp3")), fs::path(at("F/._song.mp3")),
                                     fs::path(at("F/a.tar.mp3"))));
    EXPECT_EQ(found[6], fs::path(at("x.mp3")));
    EXPECT_EQ(found[7], fs::path(at("a.mp3")));
}

TEST_F(ExpandPaths, SubfolderFilesComeWhereTheListingMeetsTheSubfolder)
{
    for (auto const* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "s1/x.mp3", "s2/y.mp3", "s3/z.mp3"})
        touch(fs::path("F") / name);
    // The expected order follows whatever order the file system lists F in.
    std::vector<fs::path> expected;
    for (auto const& entry : fs::directory_iterator(root_ / "F")) {
        if (entry.is_directory())
            expected.push_back(fs::directory_iterator(entry.path())->path());
        else
            expected.push_back(entry.path());
    }
    std::vector<fs::path> found;
    collect_mp3_files(root_ / "F", found);
    EXPECT_EQ(found, expected);
}

TEST_F(ExpandPaths, FollowsLinksButEndsOnALoop)
{
    touch("F/1.mp3");
    touch("elsewhere/2.mp3");
    fs::create_directory_symlink(root_ / "F", root_ / "F/back");           // loop back to itself
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "F/link");   // link to another folder
    fs::create_symlink(root_ / "F/self", root_ / "F/self");                // a link to nothing usable

    std::vector<std::string> const given = {at("F")};
    // 1.mp3 must appear once although F/back reaches it again, and 2.mp3 keeps the path through
    // the link rather than the folder it points to.
    EXPECT_THAT(expand_paths(given),
                UnorderedElementsAre(fs::path(at("F/1.mp3")), fs::path(at("F/link/2.mp3"))));
}

TEST_F(ExpandPaths, SkipsWhatCannotBeListed)
{
    std::vector<fs::path> found;
    collect_mp3_files(root_ / "missing", found);
    EXPECT_TRUE(found.empty());
    std::vector<std::string> const given = {at("missing-folder"), at("song.mp3/")};
    // The missing folder has no mp3 ending and is dropped. The other path counts as an mp3 file
    // despite its trailing slash, and keeps that slash in the result.
    EXPECT_THAT(expand_paths(given), ElementsAre(fs::path(at("song.mp3/"))));
}

}   // namespace
}   // namespace sablo::core
