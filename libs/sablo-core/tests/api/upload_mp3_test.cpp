#include "sablo/core/api/upload_mp3.hpp"

#include <fstream>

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
    auto const labels = device.labels();
    EXPECT_THAT(std::vector(labels.begin(), labels.begin() + 3), ElementsAre("C68", "IN256", "C6C"));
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

TEST_F(UploadMp3, NamesAFileWhoseNameIsNotUtf8Unknown)
{
    SimDevice device;
    auto const path = write("caf\xE9.mp3", test::pattern(10));
    auto const file_no = device.run(upload_mp3(device.transport, 0, path, {}));
    EXPECT_EQ(parse_rio_file(device.player.find(0, file_no)->record).name, "D:\\unknown.mp3");
}

}   // namespace
}   // namespace sablo::core
