#include <algorithm>

#include "loopback_fixture.hpp"

namespace sablo::webdav {
namespace {

using ::testing::HasSubstr;

std::string contents(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RcloneShare : ::testing::Test {
    test::LoopbackShare share;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / fmt::format("sablo-rclone-{}-{}", ::getpid(), share.port);

    RcloneShare()
    {
        std::filesystem::create_directories(folder);
        share.seed_library();
        share.start();
    }
    ~RcloneShare() override { std::filesystem::remove_all(folder); }

    test::Finished rclone(std::vector<std::string> args)
    {
        std::vector<std::string> argv = {
            "rclone",    "--config", (folder / "rclone.conf").string(), "--low-level-retries", "1",
            "--retries", "1"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::run_program(argv);
    }
    // `vendor`: "other" compares sizes only; "owncloud" also reads each file's date
    std::string remote(std::string const& path, std::string_view vendor = "other") const
    {
        return fmt::format(":webdav,url='{}',vendor={}:{}", share.base(), vendor, path);
    }
};

TEST_F(RcloneShare, ListsTheTreeWithSizes)
{
    auto const listed = rclone({"lsl", remote("")});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    for (auto const* line :
         {" 100 ", "歌曲/内置存储/a.mp3", " 40 ", "歌曲/内置存储/R&B.mp3", " 60 ", "歌曲/SD卡/b.mp3",
          "歌曲/_全部歌曲/a.mp3", "歌曲/_全部歌曲/b.mp3", "歌单/旅行/a.mp3"})
        EXPECT_THAT(listed.out, HasSubstr(line));
}

TEST_F(RcloneShare, CopiesAnUntaggedFileIntoAUnitFolderAndReadsItBack)
{
    std::string content(200000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 31) % 251);
    auto const source = folder / "up";
    std::filesystem::create_directories(source);
    std::ofstream(source / "untagged.mp3", std::ios::binary) << content;

    auto const copied = rclone({"copy", (source / "untagged.mp3").string(), remote("/歌曲/SD卡/")});
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    auto const stored = share.player->files(1).back();
    EXPECT_EQ(core::parse_rio_file(stored.record).name, "D:\\untagged.mp3");

    auto const back = rclone({"cat", remote("/歌曲/SD卡/untagged.mp3")});
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(back.out, content);
}

// The share stores a song without its ID3v2 tag, so it reads back shorter than it was put: rclone
// needs to be told not to compare sizes, as the README says.
TEST_F(RcloneShare, ATaggedFileIsKeptOnlyWhenSizesAreNotCompared)
{
    std::string const audio(5000, 'a');
    std::string tagged = "ID3";
    tagged += std::string{'\x03', '\x00', '\x00', '\x00', '\x00', '\x07', '\x76'};   // 1,014 bytes of tag
    tagged += std::string(1014, '\0') + audio;
    auto const source = folder / "tagged";
    std::filesystem::create_directories(source);
    std::ofstream(source / "tagged.mp3", std::ios::binary) << tagged;

    auto const compared = rclone({"copy", (source / "tagged.mp3").string(), remote("/歌曲/SD卡/")});
    EXPECT_NE(compared.exit_code, 0);
    EXPECT_THAT(compared.err, HasSubstr("sizes differ"));
    // and rclone removes what it takes for a corrupted upload
    EXPECT_THAT(share.names(core::kSdCard), ::testing::Not(::testing::Contains("D:\\tagged.mp3")));

    auto const copied =
        rclone({"copy", "--ignore-size", (source / "tagged.mp3").string(), remote("/歌曲/SD卡/")});
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    EXPECT_THAT(share.names(core::kSdCard), ::testing::Contains("D:\\tagged.mp3"));
    auto const back = rclone({"cat", remote("/歌曲/SD卡/tagged.mp3")});
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(back.out, audio);
}

// A changed file copied over a song of the same name: the upload is stored beside the song, and
// rclone's clean-up of what it takes for a corrupted upload removes that upload only, never the
// song that was there nor its place in a playlist. Told not to compare sizes, the name then reads
// back the song just put.
TEST_F(RcloneShare, ACopyOverASongNeverRemovesThatSong)
{
    auto const before = std::string(share.request("GET", "/歌曲/内置存储/a.mp3").body);
    ASSERT_EQ(before.size(), 100U);
    std::string const audio(3000, 'c');
    std::string changed = "ID3";
    changed += std::string{'\x03', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00'};   // an empty tag
    changed += audio + "tail";
    auto const source = folder / "changed";
    std::filesystem::create_directories(source);
    std::ofstream(source / "a.mp3", std::ios::binary) << changed;
    ASSERT_EQ(rclone({"lsf", remote("/歌曲/内置存储/")}).exit_code, 0);

    auto const compared = rclone({"copy", (source / "a.mp3").string(), remote("/歌曲/内置存储/")});
    EXPECT_NE(compared.exit_code, 0);
    EXPECT_THAT(compared.err, HasSubstr("sizes differ"));
    EXPECT_EQ(share.request("GET", "/歌曲/内置存储/a.mp3").body, before);
    EXPECT_THAT(test::hrefs_of(share.request("PROPFIND", "/歌单/旅行/").body),
                ::testing::Contains("/歌单/旅行/a.mp3"));

    auto const copied =
        rclone({"copy", "--ignore-size", (source / "a.mp3").string(), remote("/歌曲/内置存储/")});
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    auto const back = rclone({"cat", remote("/歌曲/内置存储/a.mp3")});
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(back.out, audio + "tail");
    EXPECT_THAT(test::hrefs_of(share.request("PROPFIND", "/歌单/旅行/").body),
                ::testing::Contains("/歌单/旅行/a.mp3"));
    EXPECT_EQ(share.player->files(0).size(), 4U);   // a.mp3, R&B.mp3, 旅行 and the copy
}

// A client lists the unit, then more playlist folders than any count of folders the share might
// keep, between a delete and its retry: the retry finds nothing, and the namesake stays.
TEST_F(RcloneShare, ARetriedDeleteAfterListingEveryPlaylistLeavesTheNamesake)
{
    share.player->seed(0, sim::song(4, 12, "a", 2000));
    for (std::uint16_t i = 0; i < 70; ++i)
        share.player->seed(
            0, sim::playlist(static_cast<std::uint16_t>(5 + i), 100U + i, fmt::format("歌单 {}", i)));

    auto const listed = rclone({"lsf", remote("/歌曲/内置存储/")});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("a (12).mp3\n"));
    ASSERT_EQ(rclone({"lsf", "-R", remote("/歌单/")}).exit_code, 0);
    auto const deleted = rclone({"deletefile", remote("/歌曲/内置存储/a.mp3")});
    ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
    ASSERT_EQ(rclone({"lsf", "-R", remote("/歌单/")}).exit_code, 0);

    auto const retried = rclone({"deletefile", remote("/歌曲/内置存储/a.mp3")});
    EXPECT_NE(retried.exit_code, 0);
    auto const names = share.names(core::kInternalMemory);
    EXPECT_EQ(std::count(names.begin(), names.end(), "D:\\a.mp3"), 1);
    auto const kept = rclone({"cat", remote("/歌曲/内置存储/a (12).mp3")});
    ASSERT_EQ(kept.exit_code, 0) << kept.err;
    EXPECT_EQ(kept.out.size(), 2000U);
}

// A file manager copies the folder again and again: a name the player cannot hold whole is
// refused each time instead of stored cut, where no later run would find it.
TEST_F(RcloneShare, CopyingAFolderAgainStoresNothingNew)
{
    auto const source = folder / "album";
    std::filesystem::create_directories(source);
    std::string const long_name = std::string(76, 'L') + ".mp3";   // 80 bytes
    std::ofstream(source / "short.mp3", std::ios::binary) << std::string(5000, 's');
    std::ofstream(source / long_name, std::ios::binary) << std::string(5000, 'l');
    auto const before = share.names(core::kInternalMemory).size();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        auto const copied = rclone({"copy", source.string(), remote("/歌曲/内置存储/")});
        EXPECT_NE(copied.exit_code, 0);   // the long name fails, and says so
        EXPECT_THAT(copied.err, HasSubstr("403"));
        EXPECT_EQ(share.names(core::kInternalMemory).size(), before + 1);
    }
    EXPECT_THAT(share.names(core::kInternalMemory), ::testing::Contains("D:\\short.mp3"));
}

// Another client deletes a song the mirror holds and stores a new one of the same size under the
// same name and number: a sync that reads dates fetches it, and a check then finds the mirror whole.
TEST_F(RcloneShare, ASyncFetchesASongStoredAgainUnderItsNameAndNumber)
{
    auto old = sim::song(4, 12, "x", 3000);
    old.mod_date = 1'600'000'000;
    share.player->seed(0, old);
    auto modes = share.player->modes();
    modes.numbers = sim::NumberAllocation::Scripted;
    modes.scripted_numbers = {12};
    share.player->set_modes(modes);
    auto const mirror = folder / "mirror";
    auto const synced = rclone({"sync", remote("/歌曲/内置存储/", "owncloud"), mirror.string()});
    ASSERT_EQ(synced.exit_code, 0) << synced.err;
    ASSERT_EQ(contents(mirror / "x.mp3"), share.content_of(0, 12));

    std::string const content(3000, 'n');
    auto const source = folder / "new";
    std::filesystem::create_directories(source);
    std::ofstream(source / "x.mp3", std::ios::binary) << content;
    ASSERT_EQ(rclone({"deletefile", remote("/歌曲/内置存储/x.mp3")}).exit_code, 0);
    auto const put = rclone({"copyto", (source / "x.mp3").string(), remote("/歌曲/内置存储/x.mp3")});
    ASSERT_EQ(put.exit_code, 0) << put.err;
    ASSERT_EQ(share.content_of(0, 12), content);

    auto const again = rclone({"sync", remote("/歌曲/内置存储/", "owncloud"), mirror.string()});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(contents(mirror / "x.mp3") == content) << "the mirror kept the song before";
    auto const checked = rclone({"check", "--download", remote("/歌曲/内置存储/"), mirror.string()});
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
}

// What the README tells of rclone toward the player: a PUT never replaces a song, and the share
// dates a song by when it was stored, so a sync cannot mirror a folder there. Reading dates
// (owncloud), every run uploads every file again, and the next run deletes the copy before, with
// its places in playlists; comparing sizes only (other), a changed file is never uploaded again.
TEST_F(RcloneShare, ASyncOntoThePlayerCannotMirrorAFolder)
{
    auto const source = folder / "album";
    std::filesystem::create_directories(source);
    // a file made long before it is copied, as a user's files are
    auto const write = [&](std::string const& content) {
        std::ofstream(source / "s1.mp3", std::ios::binary) << content;
        std::filesystem::last_write_time(
            source / "s1.mp3", std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    };
    write(std::string(3000, '1'));
    auto const number_of_s1 = [&] {
        std::vector<std::uint32_t> out;
        for (auto const& file : share.player->files(core::kInternalMemory))
            if (core::parse_rio_file(file.record).name == "D:\\s1.mp3") out.push_back(file.file_no());
        return out;
    };
    auto const sync = [&](std::string_view vendor) {
        auto const synced =
            rclone({"sync", "--ignore-size", source.string(), remote("/歌曲/内置存储/", vendor)});
        EXPECT_EQ(synced.exit_code, 0) << synced.err;
    };

    sync("owncloud");
    auto const first = number_of_s1();
    ASSERT_EQ(first.size(), 1U);
    share.player->seed(0, sim::playlist(50, 500, "P", {test::internal_entry(first.front())}));
    sync("owncloud");
    auto const second = number_of_s1();
    ASSERT_EQ(second.size(), 2U) << "uploaded again, beside the first";
    auto const listed = rclone({"lsf", remote("/歌曲/内置存储/")});
    EXPECT_THAT(listed.out, HasSubstr(fmt::format("s1 ({}).mp3\n", first.front())));
    sync("owncloud");
    auto const third = number_of_s1();
    EXPECT_EQ(third.size(), 2U);
    EXPECT_THAT(third, ::testing::Not(::testing::Contains(first.front()))) << "the first copy is deleted";
    EXPECT_EQ(rclone({"lsf", remote("/歌单/P/")}).out, "") << "and its place in the playlist";

    write(std::string(4000, '2'));
    sync("other");
    auto const kept = rclone({"cat", remote("/歌曲/内置存储/s1.mp3")});
    EXPECT_EQ(kept.out, std::string(3000, '1')) << "the changed file is not uploaded";
    EXPECT_THAT(number_of_s1(), ::testing::ElementsAre(third.back()));
}

}   // namespace
}   // namespace sablo::webdav
