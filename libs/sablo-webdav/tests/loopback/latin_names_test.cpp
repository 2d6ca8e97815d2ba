/*
 * Uploads songs with accented names through curl and rclone and checks that the share finds them
 * again under those names. The fixture starts a share without seeding songs and keeps the files to
 * upload in a temporary folder. One test asks for each name right after its PUT, the other copies
 * a folder twice and counts what is stored.
 */
#include "loopback_fixture.hpp"

namespace sablo::webdav {
namespace {

// Names whose characters are all at most U+00FF: a reader that took their UTF-8 for Chinese read
// as Latin-1 would list them under other names, and the share would not find what it stored.
struct LatinNames : ::testing::Test {
    test::LoopbackShare share;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / fmt::format("sablo-latin-{}-{}", ::getpid(), share.port);

    LatinNames()
    {
        std::filesystem::create_directories(folder / "up");
        share.start();
    }
    ~LatinNames() override { std::filesystem::remove_all(folder); }

    std::string status_of(std::vector<std::string> args)
    {
        std::vector<std::string> argv = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto const finished = test::run_program(argv);
        EXPECT_EQ(finished.exit_code, 0) << finished.err;
        return finished.out;
    }
    void write(std::string const& name, std::size_t size)
    {
        std::ofstream(folder / "up" / name, std::ios::binary) << std::string(size, 'l');
    }
};

TEST_F(LatinNames, APutNameIsFoundAtItsUrlRightAfter)
{
    for (std::string const name : {"Canção.mp3", "Ãé.mp3", "Ðý.mp3"}) {
        SCOPED_TRACE(name);
        write(name, 5000);
        auto const url = share.url("/歌曲/内置存储/" + name);
        EXPECT_EQ(status_of({"-T", (folder / "up" / name).string(), url}), "201");
        EXPECT_EQ(status_of({"-I", url}), "200");
    }
}

TEST_F(LatinNames, ASecondRcloneCopyOfTheSameFolderStoresNothingNew)
{
    write("Canção.mp3", 3000);
    write("Coração partido.mp3", 4000);
    write("Öé.mp3", 5000);
    // An rclone remote given inline, so no config entry is needed; the quotes keep the colons of
    // the url from ending it.
    auto const remote = fmt::format(":webdav,url='{}',vendor=other:/歌曲/内置存储/", share.base());
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // The config path lies in the test's own folder, which keeps the user's remotes out, and
        // single tries keep a retry from hiding a failure.
        auto const copied =
            test::run_program({"rclone", "--config", (folder / "rclone.conf").string(), "--low-level-retries",
                               "1", "--retries", "1", "copy", (folder / "up").string(), remote});
        ASSERT_EQ(copied.exit_code, 0) << copied.err;
        // A name listed differently from its local file would count as missing in run 2 and be
        // uploaded again.
        EXPECT_EQ(share.player->files(0).size(), 3u);
    }
}

}   // namespace
}   // namespace sablo::webdav
