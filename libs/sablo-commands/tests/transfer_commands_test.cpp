/*
 * Runs the upload, batch, download, path expansion and song detail commands against a test player
 * and checks their JSON answers, progress events, log lines and the bytes that arrive. Files come
 * from a temporary folder, and the player is seeded or inspected directly, so each command is
 * checked from both ends. Several tests first list a unit to fill its cache slot, because a slot
 * that was never filled could not show whether a command empties or keeps it.
 */
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/test/log_capture.hpp"
#include "sablo/text/slug.hpp"

namespace sablo::commands {
namespace {

using test::PlayerCommands;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A file that cannot be opened gives an empty vector, not an error, so a comparison with it proves
// something only if the expected bytes are not empty.
std::vector<std::uint8_t> read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An ID3v2 tag holding one TIT2 frame with the title in UTF-8.
std::vector<std::uint8_t> id3_title(std::string const& title)
{
    // The frame body is the title plus one encoding byte, and the tag size adds the 10-byte frame
    // header: "你好 [Live]" has 13 bytes, so 14 and 24. ID3v2.4 sizes carry seven bits per byte, so
    // the single size byte used here holds for titles of up to 116 bytes.
    auto const frame_size = static_cast<std::uint8_t>(title.size() + 1);
    std::vector<std::uint8_t> tag = {
        'I', 'D', '3', 4, 0, 0,          0, 0, 0, static_cast<std::uint8_t>(frame_size + 10), 'T', 'I',
        'T', '2', 0,   0, 0, frame_size, 0, 0, 3};
    tag.insert(tag.end(), title.begin(), title.end());
    return tag;
}

class TransferCommands : public ::testing::Test {
protected:
    void SetUp() override { c.open(); }
    PlayerCommands c;
    test::TempDir dir;
};

TEST_F(TransferCommands, UploadSendsOneEventPerBlockAndEmptiesTheCacheSlot)
{
    auto const path = dir.write("New Song.mp3", test::bytes_of(40000));
    // Both slots are filled so that the checks after the upload can tell emptying unit 0 from
    // emptying everything.
    c.ok("list_songs", R"({"memUnit": 0})");
    c.ok("list_songs", R"({"memUnit": 1})");

    EXPECT_EQ(c.ok_text("upload_song", fmt::format(R"({{"path": "{}", "memUnit": 0}})", path)), "1");
    // The count is cumulative, in blocks of 16384 bytes; the third block carries the remaining
    // 7232 of the 40000.
    EXPECT_THAT(test::event_lines(c.recorder),
                ElementsAre(R"(upload-progress {"transferred":16384,"total":40000})",
                            R"(upload-progress {"transferred":32768,"total":40000})",
                            R"(upload-progress {"transferred":40000,"total":40000})"));
    auto const stored = c.player->find(0, 1);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->content, test::bytes_of(40000));
    EXPECT_FALSE(c.cached(0));
    EXPECT_TRUE(c.cached(1));
    auto const listed = c.ok("list_songs", R"({"memUnit": 0})");
    // The data has no tag, so the title falls back to the file name without its extension.
    EXPECT_EQ(listed[0]["title"], "New Song");
    EXPECT_EQ(listed[0]["name"], "D:\\New Song.mp3");
}

TEST_F(TransferCommands, TextOptionsReachTheTitle)
{
    auto data = id3_title("你好 [Live]");
    auto const audio = test::bytes_of(500);
    data.insert(data.end(), audio.begin(), audio.end());
    auto const path = dir.write("x.mp3", data);
    struct Case {
        // Spliced in just before the closing brace of the arguments, so a text that is not empty
        // must begin with a comma.
        std::string options;
        std::string title;
    };
    // Options left out, null or holding only an unknown key leave the title as it is. The last
    // case gives the options as an array, read by position, and may stop before the final field.
    std::vector<Case> const cases = {
        {"", "你好 [Live]"},
        {R"(, "textOpts": null)", "你好 [Live]"},
        {R"(, "textOpts": {"unknown": 1})", "你好 [Live]"},
        // slug without strip: the stop word is not used
        {R"(, "textOpts": {"applySlug": true, "customStopWords": ["Live"]})",
         text::to_slug("你好 [Live]", text::SlugOptions{})},
        {R"(, "textOpts": [false, true, true])", "你好"},
    };
    for (auto const& option : cases) {
        SCOPED_TRACE(option.options);
        auto const no =
            c.ok("upload_song", fmt::format(R"({{"path": "{}", "memUnit": 0{}}})", path, option.options));
        // The same file is uploaded once per case, so the number in the answer is what finds this
        // upload's record.
        auto const record = c.player->find(0, no.get<std::uint32_t>());
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->content, audio);   // the tag is not sent
        c.now += std::chrono::seconds(10);
        auto const songs = c.ok("list_songs", R"({"memUnit": 0})");
        EXPECT_EQ(songs.back()["title"], option.title);
    }
    EXPECT_EQ(
        c.err("upload_song",
              fmt::format(R"({{"path": "{}", "memUnit": 0, "textOpts": {{"applySlug": null}}}})", path)),
        "invalid args `textOpts` for command `upload_song`: invalid type: null, expected a boolean");
    EXPECT_EQ(c.err("upload_song", fmt::format(R"({{"path": "{}", "memUnit": 0, "textOpts": )"
                                               R"({{"applySlug": true, "applySlug": false}}}})",
                                               path)),
              "invalid args `textOpts` for command `upload_song`: duplicate field `applySlug`");
    // Elements are checked in order: the wrong type of the first is reported although the array is
    // also too long. The next call has fitting types throughout, so there the length of 7 is what
    // fails.
    EXPECT_EQ(
        c.err("upload_song",
              fmt::format(R"({{"path": "{}", "memUnit": 0, "textOpts": [1, 2, 3, 4, 5, 6, 7]}})", path)),
        "invalid args `textOpts` for command `upload_song`: invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(c.err("upload_song", fmt::format(R"({{"path": "{}", "memUnit": 0, "textOpts": )"
                                               R"([false, false, false, false, false, [], false]}})",
                                               path)),
              "invalid args `textOpts` for command `upload_song`: invalid length 7, expected fewer elements "
              "in array");
    EXPECT_EQ(
        c.err("upload_song", fmt::format(R"({{"path": "{}", "memUnit": 0, "textOpts": "x"}})", path)),
        "invalid args `textOpts` for command `upload_song`: invalid type: string \"x\", expected struct "
        "UploadTextOptions");
}

TEST_F(TransferCommands, BatchReportsEveryFileAndGoesOnAfterAFailure)
{
    auto const good = dir.write("good.mp3", test::bytes_of(20000));
    // The missing file goes first in the batch, so the good one succeeds only if the run goes on
    // after a failure.
    auto const missing = (dir.path / "missing.mp3").string();
    c.ok("list_songs", R"({"memUnit": 1})");
    auto const outcomes =
        c.ok("upload_song_batch", fmt::format(R"({{"paths": ["{}", "{}"], "memUnit": 1}})", missing, good));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0]["path"], missing);
    EXPECT_EQ(outcomes[0]["success"], false);
    EXPECT_EQ(outcomes[0]["file_no"], -1);
    EXPECT_THAT(outcomes[0]["error"].get<std::string>(), StartsWith("读取文件失败: "));
    EXPECT_EQ(
        outcomes[1].dump(),
        fmt::format(R"({{"path":"{}","success":true,"file_no":1,"error":"","result":"changed"}})", good));
    // Both events belong to good.mp3, whose 20000 bytes make one block of 16384 and one of 3616;
    // the unreadable file sends none.
    EXPECT_EQ(c.recorder.events().size(), 2u);
    EXPECT_FALSE(c.cached(1));

    c.ok("list_songs", R"({"memUnit": 0})");
    EXPECT_EQ(c.ok_text("upload_song_batch", R"({"paths": [], "memUnit": 0})"), "[]");
    EXPECT_FALSE(c.cached(0));   // emptied even after no file
}

TEST_F(TransferCommands, FailedUploadKeepsTheCache)
{
    auto const path = dir.write("big.mp3", test::bytes_of(5000));
    // The unit holds less than the 5000-byte file. The upload is refused before its first block,
    // which is why no event is recorded and the cached list still matches the unit.
    c.player->set_total(1, 4096);
    c.ok("list_songs", R"({"memUnit": 1})");
    EXPECT_THAT(c.err("upload_song", fmt::format(R"({{"path": "{}", "memUnit": 1}})", path)),
                StartsWith("device error: 存储空间不足：需要 7048 字节"));
    EXPECT_TRUE(c.cached(1));
    EXPECT_THAT(
        c.err("upload_song", fmt::format(R"({{"path": "{}/none.mp3", "memUnit": 1}})", dir.path.string())),
        StartsWith("读取文件失败: No such file or directory"));
    EXPECT_THAT(c.recorder.events(), IsEmpty());
}

// The page shows a file's reason only briefly: the log keeps one line per failed file, with
// the same reason the page was given.
TEST_F(TransferCommands, EachFailedUploadLogsOneErrorLineWithItsFileAndReason)
{
    auto const good = dir.write("good.mp3", test::bytes_of(20000));
    auto const big = dir.write("big.mp3", test::bytes_of(5000));
    auto const missing = (dir.path / "missing.mp3").string();
    // Only unit 0 is made too small; the batch below goes to unit 1, where good.mp3 still fits and
    // so adds no log line.
    c.player->set_total(0, 4096);
    test::LogCapture log("sablo_commands::commands");

    auto const batch =
        c.ok("upload_song_batch", fmt::format(R"({{"paths": ["{}", "{}"], "memUnit": 1}})", missing, good));
    auto const full = c.err("upload_song", fmt::format(R"({{"path": "{}", "memUnit": 0}})", big));
    // With the device closed the batch fails as a whole and answers with one error instead of a
    // list of outcomes, yet the log still gets a line for each of its two files.
    c.ok("close_device");
    auto const closed =
        c.err("upload_song_batch", fmt::format(R"({{"paths": ["{}", "{}"], "memUnit": 1}})", good, big));

    EXPECT_THAT(log.lines(), ElementsAre(fmt::format("error upload of {} failed: {}", missing,
                                                     batch[0]["error"].get<std::string>()),
                                         fmt::format("error upload of {} failed: {}", big, full),
                                         fmt::format("error upload of {} failed: {}", good, closed),
                                         fmt::format("error upload of {} failed: {}", big, closed)));
}

TEST_F(TransferCommands, ExpandsFoldersToTheirMp3Files)
{
    dir.write("F/1.mp3", {});
    dir.write("F/sub/2.mp3", {});
    // The extension is matched by case, so this file is left out of the folder's listing, just as
    // c.wav is dropped when named directly.
    dir.write("F/skip.MP3", {});
    auto const answer =
        c.ok("expand_paths",
             fmt::format(R"({{"paths": ["{0}/a.mp3", "{0}/c.wav", "{0}/F"]}})", dir.path.string()));
    std::vector<std::string> paths = answer;
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], (dir.path / "a.mp3").string());   // listed although it does not exist
    // A folder walk has no fixed order, so only its part is sorted; a.mp3 stays first because the
    // answer follows the order of the request.
    std::sort(paths.begin() + 1, paths.end());
    EXPECT_EQ(paths[1], (dir.path / "F/1.mp3").string());
    EXPECT_EQ(paths[2], (dir.path / "F/sub/2.mp3").string());
    EXPECT_EQ(c.ok_text("expand_paths", R"({"paths": []})"), "[]");
}

TEST_F(TransferCommands, DownloadSendsBlockEventsAndReplacesTheFile)
{
    c.player->seed(0, test::song(1, 7, "Song", 40000));
    // Writing over the old file without cutting it would leave its last 50000 bytes behind the
    // song, and the comparison below would fail.
    auto const target = dir.write("out.mp3", test::bytes_of(90000));   // longer than the song
    c.ok("list_songs", R"({"memUnit": 0})");

    EXPECT_EQ(
        c.ok_text("download_song", fmt::format(R"({{"fileNo": 7, "memUnit": 0, "savePath": "{}"}})", target)),
        "null");
    EXPECT_THAT(test::event_lines(c.recorder),
                ElementsAre(R"(download-progress {"transferred":16384,"total":40000})",
                            R"(download-progress {"transferred":32768,"total":40000})",
                            R"(download-progress {"transferred":40000,"total":40000})"));
    EXPECT_EQ(read_file(target), test::song(1, 7, "Song", 40000).content);
    // A download changes nothing on the unit, so the cached list stays valid, unlike after an
    // upload.
    EXPECT_TRUE(c.cached(0));
}

// A download copies any file of the player: a playlist's number yields the playlist's bytes.
TEST_F(TransferCommands, DownloadCopiesAPlaylistAsItIs)
{
    auto const road = test::playlist(1, 3, "Road", {{0x4001, {}}, {0x4002, {0, 0, 1}}});
    c.player->seed(0, road);
    auto const before = c.player->files(0);
    auto const target = (dir.path / "Road.pls").string();

    EXPECT_EQ(
        c.ok_text("download_song", fmt::format(R"({{"fileNo": 3, "memUnit": 0, "savePath": "{}"}})", target)),
        "null");
    // Needed because read_file gives an empty vector for a missing file, which would equal an
    // empty playlist.
    ASSERT_FALSE(road.content.empty());
    EXPECT_EQ(read_file(target), road.content);
    EXPECT_EQ(c.player->files(0), before) << "nothing on the player changed";
}

TEST_F(TransferCommands, DownloadFailures)
{
    c.player->seed(0, test::song(1, 7, "Song", 100));
    EXPECT_EQ(c.err("download_song",
                    fmt::format(R"({{"fileNo": 8, "memUnit": 0, "savePath": "{}/o"}})", dir.path.string())),
              "device error: download_file: file 8 not found on memUnit 0 (slot iteration hit empty slot)");
    // The lookup on the player fails before the target is created, so no empty file is left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "o"));

    auto const unwritable = (dir.path / "no-folder" / "o.mp3").string();
    EXPECT_EQ(
        c.err("download_song", fmt::format(R"({{"fileNo": 7, "memUnit": 0, "savePath": "{}"}})", unwritable)),
        "写入文件失败: No such file or directory");
    // The 100-byte song fits in one block and gives this one event; the failed request for file 8
    // gave none.
    EXPECT_EQ(c.recorder.events().size(), 1u);   // the whole download came first
}

// Frames of MPEG-1 layer III, 128 kbit/s, 44100 Hz, stereo: 417 bytes, 1152 samples each.
std::vector<std::uint8_t> mpeg_frames(std::size_t count)
{
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < count; ++i) {
        // At these settings a frame is 144 × 128000 / 44100 = 417.9 bytes, cut to 417 without
        // padding. Four header bytes are set and the other 413 stay zero, which is enough to
        // measure the length.
        std::vector<std::uint8_t> frame(417, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0x00;
        data.insert(data.end(), frame.begin(), frame.end());
    }
    return data;
}

TEST_F(TransferCommands, SongDetailMeasuresTheDownloadedAudio)
{
    auto file = test::song(3, 12, "Measured");
    file.content = mpeg_frames(200);   // 200 × 1152 / 44100 = 5.2 s
    file.mod_date = 1700000000;
    // The record's own rate, 16384, differs from the 128 measured in the frames, so the answer
    // shows which one each section uses: "basic" takes the record's and "technical" the measured
    // one.
    file.bit_rate = 128 * 128;
    c.player->seed(1, file);
    c.player->seed(1, test::playlist(4, 13, "List"));

    // The size is 200 × 417 = 83400, and the 5.2 seconds are cut to 5. The content has no tag, so
    // the texts under "id3" can only come from the player's record.
    EXPECT_EQ(
        c.ok_text("get_song_detail", R"({"fileNo": 12, "memUnit": 1})"),
        R"({"basic":{"file_no":12,"size":83400,"time":0,"name":"D:\\Measured.mp3","title":"Measured",)"
        R"("artist":"Artist","album":"Album","bit_rate":16384,"mem_unit":1},)"
        R"("technical":{"duration":5,"sample_rate":44100,"bit_rate":128,"layer":3,"channels":2},)"
        R"("id3":{"title":"Measured","artist":"Artist","album":"Album","year":"","genre":"","track":"",)"
        R"("composer":""},"cover_art":null,"mod_date":1700000000})");
    // A playlist has no audio frames to measure: the command still succeeds, with null for the
    // technical part.
    EXPECT_EQ(c.ok("get_song_detail", R"({"fileNo": 13, "memUnit": 1})")["technical"], nullptr);
    // The detail is taken from a download of the file, so an unknown number gives the download's
    // own error.
    EXPECT_EQ(c.err("get_song_detail", R"({"fileNo": 14, "memUnit": 1})"),
              "device error: download_file: file 14 not found on memUnit 1 (slot iteration hit empty slot)");
}

}   // namespace
}   // namespace sablo::commands
