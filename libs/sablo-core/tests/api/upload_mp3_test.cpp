#include "sablo/core/api/upload_mp3.hpp"

#include <sys/stat.h>

#include <fstream>

#include "sablo/core/protocol/rio_file.hpp"
#include "sim_device.hpp"

namespace sablo::core {
namespace {

using test::SimDevice;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class UploadMp3 : public ::testing::Test {
protected:
    UploadMp3()
    {
        folder_ = std::filesystem::temp_directory_path() /
                  fmt::format("sablo-upload-mp3-{}-{}", ::getpid(),
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    ~UploadMp3() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path write(std::string const& name, std::vector<std::uint8_t> const& bytes)
    {
        std::ofstream(folder_ / name, std::ios::binary)
            .write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return folder_ / name;
    }

    std::filesystem::path folder_;
};

// An ID3v2 tag holding only a title frame ("TIT2", UTF-8 text).
std::vector<std::uint8_t> tagged(std::string const& title, std::vector<std::uint8_t> const& audio)
{
    std::vector<std::uint8_t> frame = {
        'T', 'I', 'T', '2', 0, 0, 0, static_cast<std::uint8_t>(title.size() + 1), 0, 0, 3};
    frame.insert(frame.end(), title.begin(), title.end());
    std::vector<std::uint8_t> file = {'I', 'D', '3', 3, 0,
                                      0,   0,   0,   0, static_cast<std::uint8_t>(frame.size())};
    file.insert(file.end(), frame.begin(), frame.end());
    file.insert(file.end(), audio.begin(), audio.end());
    return file;
}

TEST_F(UploadMp3, SendsTheAudioWithoutItsTagUnderTheTagsTitle)
{
    SimDevice device;
    auto const audio = test::pattern(20000);
    auto const path = write("song.mp3", tagged("Tagged Title", audio));
    std::vector<std::uint32_t> progress;
    test::LogCapture log("sablo_core::api::upload");
    auto const file_no = device.run(upload_mp3(
        device.transport, 0, path, {}, [&](std::uint32_t done, std::uint32_t) { progress.push_back(done); }));

    auto const stored = device.player.find(0, file_no);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->content, audio);
    auto const record = parse_rio_file(stored->record);
    EXPECT_EQ(record.title, "Tagged Title");
    EXPECT_EQ(record.name, "D:\\song.mp3");
    EXPECT_EQ(record.size, 20000u);
    EXPECT_THAT(progress, ElementsAre(16384, 20000));
    // the room is checked before the file is read, and again right before the upload reads the
    // unit's slots and sends it
    auto const labels = device.labels();
    EXPECT_THAT(std::vector(labels.begin(), labels.begin() + 5),
                ElementsAre("C68", "IN256", "C68", "IN256", "C69"));
    auto const lines = log.lines();
    ASSERT_THAT(lines, SizeIs(5));
    EXPECT_EQ(lines[0],
              fmt::format("info upload_mp3: start mem_unit=0 path={} name=song.mp3", path.string()));
    EXPECT_EQ(lines[1], "info upload_mp3: file read 20033 bytes, building header");
    EXPECT_EQ(lines[2],
              fmt::format("info upload_mp3: header built id3v2_size=33 audio_size=20000 title=Tagged Title "
                          "mod_date={}",
                          record.mod_date));
    EXPECT_EQ(lines[3], "info upload_mp3: precheck passed, starting USB upload");
    EXPECT_EQ(lines[4], fmt::format("info upload_mp3: success file_no={} name=song.mp3", file_no));
}

TEST_F(UploadMp3, StopsBeforeTheTransferWhenTheFileOrTheRoomIsMissing)
{
    {
        SimDevice device;
        test::LogCapture log("sablo_core::api::upload");
        EXPECT_STREQ(device.failure(upload_mp3(device.transport, 0, folder_ / "absent.mp3", {})).what(),
                     "读取文件失败: No such file or directory");
        EXPECT_THAT(device.labels(), IsEmpty());
        EXPECT_THAT(log.lines(),
                    ::testing::Contains("error upload_mp3: read file failed: No such file or directory"));
    }
    {
        SimDevice device(10000);
        auto const path = write("big.mp3", test::pattern(9000));
        EXPECT_STREQ(device.failure(upload_mp3(device.transport, 0, path, {})).what(),
                     "device error: 存储空间不足：需要 11048 字节（10.8KB），仅有 10000 "
                     "字节空闲（9.8KB）。0.0MB used / "
                     "0.0MB free / 0.0MB total");
        EXPECT_THAT(device.labels(), ElementsAre("C68", "IN256"));
        EXPECT_EQ(device.player.aborts(), 0u);
    }
}

// /dev/zero grew until allocation failed ("std::bad_alloc"); a pipe without a writer, or one
// that never ends, held the upload for good.
TEST_F(UploadMp3, RefusesWhatIsNotARegularFileWithoutReadingIt)
{
    auto const fifo = folder_ / "pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder_ / "folder.mp3");
    for (auto const& path : {std::filesystem::path("/dev/zero"), fifo, folder_ / "folder.mp3"}) {
        SCOPED_TRACE(path);
        SimDevice device;
        EXPECT_EQ(device.failure(upload_mp3(device.transport, 0, path, {})).what(),
                  "读取文件失败: 不是普通文件: " + path.string());
        EXPECT_THAT(device.labels(), IsEmpty());
    }
}

// A file is measured against the unit before it is read: a 1 GiB file cost 1 GiB of memory
// before it was refused. Sparse files have the size without the disk space.
TEST_F(UploadMp3, RefusesAFileTooBigForTheUnitBeforeReadingIt)
{
    struct Case {
        std::uint64_t size;
        std::string need;
    };
    // the internal unit of the simulated player holds 128 MiB
    std::vector<Case> const cases = {{(128u << 20) - 2047, "134217729 字节（128.0MB）"},
                                     {std::uint64_t{5} << 30, "5368711168 字节（5120.0MB）"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.size);
        auto const path = folder_ / "sparse.mp3";
        std::filesystem::remove(path);
        write("sparse.mp3", {});
        std::filesystem::resize_file(path, c.size);
        SimDevice device;
        test::LogCapture log("sablo_core::api::upload");
        EXPECT_THAT(device.failure(upload_mp3(device.transport, 0, path, {})).what(),
                    ::testing::StartsWith("device error: 存储空间不足：需要 " + c.need));
        EXPECT_THAT(device.labels(), ElementsAre("C68", "IN256"));
        EXPECT_THAT(log.lines(), ElementsAre(::testing::StartsWith("info upload_mp3: start")));
    }
}

TEST_F(UploadMp3, NamesAFileWhoseNameIsNotUtf8Unknown)
{
    SimDevice device;
    auto const path = write("caf\xE9.mp3", test::pattern(10));
    auto const file_no = device.run(upload_mp3(device.transport, 0, path, {}));
    EXPECT_EQ(parse_rio_file(device.player.find(0, file_no)->record).name, "D:\\unknown.mp3");
}

}   // namespace
}   // namespace sablo::core
