// Transfers with bad input and failing disks, as a careful user's machine produces them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <future>
#include <iterator>

#include <gmock/gmock.h>

#include "player_commands.hpp"

namespace sablo::commands {
namespace {

using namespace std::chrono_literals;
using test::PlayerCommands;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::uint8_t> read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A full disk, as far as the writer can tell: writes past the limit fail with EFBIG (the signal
// that would end the process is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit const limited{bytes, previous_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = nullptr;
};

class TransferFaults : public ::testing::Test {
protected:
    void SetUp() override { c.open(); }
    PlayerCommands c;
    test::TempDir dir;
};

// The download used to empty the user's file first and leave a partial one behind.
TEST_F(TransferFaults, DownloadThatCannotBeWrittenKeepsTheFileThatWasThere)
{
    c.player->seed(0, test::song(1, 7, "Song", 40000));
    auto const before = test::bytes_of(1000);
    auto const target = dir.write("keep.mp3", before);
    auto const args = fmt::format(R"({{"fileNo": 7, "memUnit": 0, "savePath": "{}"}})", target);
    {
        FileSizeLimit const full(20000);
        EXPECT_EQ(c.err("download_song", args), "写入文件失败: File too large");
    }
    EXPECT_EQ(read_file(target), before);
    EXPECT_THAT(names_in(dir.path), ElementsAre("keep.mp3"));   // no partial file left beside it

    EXPECT_EQ(c.ok_text("download_song", args), "null");
    EXPECT_EQ(read_file(target), test::song(1, 7, "Song", 40000).content);
    EXPECT_THAT(names_in(dir.path), ElementsAre("keep.mp3"));
}

// The system and the player end a text at NUL: the upload took real.mp3, the title was cut to "a".
TEST_F(TransferFaults, TextsWithANulAreRefusedBeforeAnythingIsDone)
{
    auto const real = dir.write("real.mp3", test::bytes_of(100));
    c.player->seed(0, test::song(1, 7, "Song"));
    EXPECT_EQ(c.err("upload_song", fmt::format(R"({{"path": "{}\u0000x", "memUnit": 0}})", real)),
              fmt::format("invalid args `path` for command `upload_song`: invalid value: string "
                          R"("{}\u0000x", expected a string without NUL characters)",
                          real));
    EXPECT_EQ(
        c.err("rename_song", R"({"fileNo": 7, "memUnit": 0, "newTitle": "a\u0000b"})"),
        "invalid args `newTitle` for command `rename_song`: invalid value: string \"a\\u0000b\", expected "
        "a string without NUL characters");
    EXPECT_EQ(c.err("download_song", fmt::format(R"({{"fileNo": 7, "memUnit": 0, "savePath": "{}/o\u0000"}})",
                                                 dir.path.string())),
              fmt::format("invalid args `savePath` for command `download_song`: invalid value: string "
                          R"("{}/o\u0000", expected a string without NUL characters)",
                          dir.path.string()));
    EXPECT_FALSE(c.touched_player());
    EXPECT_THAT(c.player->files(0), ::testing::SizeIs(1));
}

// The upload took the player and then waited for the pipe's writer, so nothing else reached the
// player until someone wrote to it.
TEST_F(TransferFaults, AnUploadFromAStalledSourceHoldsUpNoOtherCommand)
{
    auto const fifo = dir.path / "stalled.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::promise<Reply> upload;
    c.dispatcher.dispatch("upload_song", fmt::format(R"({{"path": "{}", "memUnit": 0}})", fifo.string()),
                          [&upload](Reply reply) { upload.set_value(std::move(reply)); });
    std::promise<Reply> listing;
    c.dispatcher.dispatch("list_songs", R"({"memUnit": 0})",
                          [&listing](Reply reply) { listing.set_value(std::move(reply)); });
    auto listed = listing.get_future();
    auto const listed_in_time = listed.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(listed_in_time);
    auto uploaded = upload.get_future();
    if (!listed_in_time || uploaded.wait_for(10s) != std::future_status::ready) {
        // a writer lets a reader stuck in open() go, so the test can end
        int const writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(listed.get().ok);
    auto const reply = uploaded.get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "读取文件失败: 不是普通文件: " + fifo.string());
    EXPECT_THAT(c.recorder.events(), IsEmpty());
}

// A GBK name (你好.mp3) was listed with U+FFFD for its bytes, and its upload then said "No such
// file or directory" of a file the user can see.
TEST_F(TransferFaults, AFileWhoseNameIsNotUtf8IsNamedInAClearError)
{
    dir.write("GBK/\xC4\xE3\xBA\xC3.mp3", test::bytes_of(100));
    auto const listed = c.ok("expand_paths", fmt::format(R"({{"paths": ["{}/GBK"]}})", dir.path.string()));
    auto const shown = (dir.path / "GBK" / "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.mp3").string();
    ASSERT_EQ(listed, nlohmann::ordered_json::array({shown}));

    auto const outcomes =
        c.ok("upload_song_batch", fmt::format(R"({{"paths": {}, "memUnit": 0}})", listed.dump()));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(
        outcomes[0]["error"],
        "读取文件失败: 文件名不是 UTF-8 编码（例如 GBK），无法按此名称打开，请重命名后再上传: " + shown);
    // a name that is simply not there keeps the system's words
    auto const gone = (dir.path / "GBK" / "\xEF\xBF\xBD.mp3").string();
    EXPECT_EQ(c.err("upload_song", fmt::format(R"({{"path": "{}", "memUnit": 0}})", gone)),
              "读取文件失败: No such file or directory");
    EXPECT_THAT(c.player->files(0), IsEmpty());
}

}   // namespace
}   // namespace sablo::commands
