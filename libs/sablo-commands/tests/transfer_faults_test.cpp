// Transfers with bad input and failing disks, as a careful user's machine produces them.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <list>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "player_commands.hpp"
#include "sablo/test/file_size_limit.hpp"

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

// Each open and read of one file waits until the test lets it go (fanotify's permission events),
// as on a network mount that answers slowly. Closing the group lets every waiting access go.
class GatedFile {
public:
    explicit GatedFile(std::string const& path)
        : group_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY))
    {
        if (group_ >= 0 && ::fanotify_mark(group_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ACCESS_PERM, AT_FDCWD,
                                           path.c_str()) != 0) {
            ::close(group_);
            group_ = -1;
        }
    }
    GatedFile(GatedFile const&) = delete;
    GatedFile& operator=(GatedFile const&) = delete;
    ~GatedFile() { let_all_go(); }

    bool active() const { return group_ >= 0; }
    // Waits for the next access and holds it until allow().
    bool next_access_within(std::chrono::milliseconds limit)
    {
        pollfd watched{group_, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(limit.count())) != 1) return false;
        fanotify_event_metadata event{};
        if (::read(group_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) return false;
        held_ = event.fd;
        return true;
    }
    void let_all_go()
    {
        if (group_ >= 0) ::close(std::exchange(group_, -1));
    }
    void allow()
    {
        fanotify_response const response{held_, FAN_ALLOW};
        EXPECT_EQ(::write(group_, &response, sizeof response), static_cast<ssize_t>(sizeof response));
        ::close(held_);
        held_ = -1;
    }

private:
    int group_;
    int held_ = -1;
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
        test::FileSizeLimit const full(20000);
        EXPECT_EQ(c.err("download_song", args), "写入文件失败: File too large");
    }
    EXPECT_EQ(read_file(target), before);
    EXPECT_THAT(names_in(dir.path), ElementsAre("keep.mp3"));   // no partial file left beside it

    EXPECT_EQ(c.ok_text("download_song", args), "null");
    EXPECT_EQ(read_file(target), test::song(1, 7, "Song", 40000).content);
    EXPECT_THAT(names_in(dir.path), ElementsAre("keep.mp3"));
}

// What lies at a path as the file system tells it, never following a link: a refused save must
// leave it exactly so.
std::string shape_of(std::filesystem::path const& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    auto text = fmt::format("type {:o}", st.st_mode & S_IFMT);
    if (S_ISLNK(st.st_mode)) text += " to " + std::filesystem::read_symlink(path).string();
    if (S_ISREG(st.st_mode)) text += fmt::format(" of {} bytes", st.st_size);
    if (S_ISDIR(st.st_mode))
        for (auto const& name : names_in(path))
            text += " " + name;
    return text;
}

bool make_socket(std::filesystem::path const& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    bool const bound = ::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

TEST_F(TransferFaults, DownloadReplacesOnlyARegularFile)
{
    namespace fs = std::filesystem;
    c.player->seed(0, test::song(1, 7, "Song", 40000));
    auto const song = test::song(1, 7, "Song", 40000).content;
    auto const old_bytes = test::bytes_of(1000);
    struct Case {
        std::string name;
        std::function<bool(fs::path const& at)> make;   // false: this system cannot make it
        fs::path replaced;                              // below the case's folder; empty for a refusal
    };
    std::vector<Case> const cases = {
        {"a pipe", [](auto const& at) { return ::mkfifo(at.c_str(), 0644) == 0; }, {}},
        {"a socket", make_socket, {}},
        {"a folder",
         [&](auto const& at) {
             fs::create_directory(at);
             dir.write(fs::relative(at / "inside.mp3", dir.path), old_bytes);
             return true;
         },
         {}},
        {"a device node",
         [](auto const& at) { return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         {}},
        {"a link to a device",
         [](auto const& at) {
             fs::create_symlink("/dev/null", at);
             return true;
         },
         {}},
        {"a link to a folder",
         [](auto const& at) {
             fs::create_directory_symlink(at.parent_path(), at);
             return true;
         },
         {}},
        {"a dangling link",
         [](auto const& at) {
             fs::create_symlink(at.parent_path() / "gone.mp3", at);
             return true;
         },
         {}},
        {"a link loop",
         [](auto const& at) {
             fs::create_symlink(at.parent_path() / "other.mp3", at);
             fs::create_symlink(at, at.parent_path() / "other.mp3");
             return true;
         },
         {}},
        {"a link to a regular file",
         [&](auto const& at) {
             fs::create_symlink(
                 dir.write(fs::relative(at.parent_path() / "real/song.mp3", dir.path), old_bytes), at);
             return true;
         },
         "real/song.mp3"},
        {"relative links in two folders",
         [&](auto const& at) {
             dir.write(fs::relative(at.parent_path() / "a/b/song.mp3", dir.path), old_bytes);
             fs::create_symlink("b/song.mp3", at.parent_path() / "a/link.mp3");
             fs::create_symlink("a/link.mp3", at);
             return true;
         },
         "a/b/song.mp3"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c_ = cases[i];
        SCOPED_TRACE(c_.name);
        auto const folder = dir.path / std::to_string(i);
        fs::create_directories(folder);
        auto const target = folder / "t.mp3";
        if (!c_.make(target)) {
            std::cout << "not checked, this system cannot make " << c_.name << "\n";
            continue;
        }
        auto const shape = shape_of(target);
        auto const names = names_in(folder);
        auto const args = fmt::format(R"({{"fileNo": 7, "memUnit": 0, "savePath": "{}"}})", target.string());
        if (c_.replaced.empty()) {
            EXPECT_EQ(c.err("download_song", args), "写入文件失败: 不是普通文件: " + target.string());
        } else {
            EXPECT_EQ(c.ok_text("download_song", args), "null");
            EXPECT_EQ(read_file(folder / c_.replaced), song);
            EXPECT_THAT(names_in((folder / c_.replaced).parent_path()), ElementsAre("song.mp3"))
                << "no temporary file left";
        }
        EXPECT_EQ(shape_of(target), shape);
        EXPECT_EQ(names_in(folder), names);
    }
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

// A regular file on a slow disk: the upload took the player and then read the file with it, so
// no other command reached the player while the disk was slow.
TEST_F(TransferFaults, TheUploadedFileIsReadWhileOtherCommandsReachThePlayer)
{
    auto const path = dir.write("slow.mp3", test::bytes_of(40000));
    GatedFile gate(path);
    if (!gate.active())
        GTEST_SKIP() << "fanotify's permission events need CAP_SYS_ADMIN: " << std::strerror(errno);

    std::promise<Reply> upload;
    c.dispatcher.dispatch("upload_song", fmt::format(R"({{"path": "{}", "memUnit": 0}})", path),
                          [&upload](Reply reply) { upload.set_value(std::move(reply)); });
    // Every access to the file is held while another command asks the player for its room.
    std::list<std::promise<Reply>> asked;
    std::vector<std::future<Reply>> answers;
    while (gate.next_access_within(5s)) {
        auto& storage = asked.emplace_back();
        answers.push_back(storage.get_future());
        c.dispatcher.dispatch("get_storage", R"({"memUnit": 0})",
                              [&storage](Reply reply) { storage.set_value(std::move(reply)); });
        EXPECT_EQ(answers.back().wait_for(10s), std::future_status::ready)
            << "access " << answers.size() << " to the file held the player";
        gate.allow();
    }
    gate.let_all_go();               // a late access must not leave the upload waiting
    EXPECT_GE(answers.size(), 2u);   // at least one open and one read
    for (auto& answer : answers)
        EXPECT_TRUE(answer.get().ok);

    auto const reply = upload.get_future().get();
    ASSERT_TRUE(reply.ok) << reply.value;
    auto const stored = c.player->find(0, static_cast<std::uint32_t>(std::stoul(reply.value)));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->content, test::bytes_of(40000));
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
