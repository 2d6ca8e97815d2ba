/*
 * Runs MP3 uploads against a simulated player and checks what ends up stored, what the player was
 * asked and what was logged. Byte helpers build ID3v2 frames, wrap them in a tag and put sound
 * behind it; a fixture writes the result to a folder of its own. The upload then runs to success
 * or to an expected failure, and the stored content and record are compared with the input. The
 * transport's labels show how far an upload got: a refused file leaves either none or just the
 * room question. One test slips a wrapper transport in between to alter the file mid-upload.
 */
#include "sablo/core/api/upload_mp3.hpp"

#include <sys/stat.h>

#include <fstream>
#include <functional>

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
        // Process id and test name together keep the folders apart when several test processes run
        // at once, so one test's clean-up cannot remove another's files.
        folder_ = std::filesystem::temp_directory_path() /
                  fmt::format("sablo-upload-mp3-{}-{}", ::getpid(),
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    ~UploadMp3() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path write(std::string const& name, std::vector<std::uint8_t> const& bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to an upload. Writing a name again replaces the old content,
        // which the loops below rely on.
        std::ofstream(folder_ / name, std::ios::binary)
            .write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return folder_ / name;
    }

    std::filesystem::path folder_;
};

using Bytes = std::vector<std::uint8_t>;

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (auto const& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ID3v2 sizes that keep the top bit of each byte clear, seven bits to a byte: 200 becomes 0, 0, 1,
// 72 (1 * 128 + 72). Four bytes hold 28 bits, so n must stay below 1 << 28.
Bytes syncsafe(std::size_t n)
{
    return {static_cast<std::uint8_t>(n >> 21 & 0x7F), static_cast<std::uint8_t>(n >> 14 & 0x7F),
            static_cast<std::uint8_t>(n >> 7 & 0x7F), static_cast<std::uint8_t>(n & 0x7F)};
}

Bytes big_endian(std::size_t n, int width)
{
    Bytes out;
    // Starts at the top byte and ends at shift 0: width 3 shifts by 16, 8 and 0. The cast keeps
    // the low eight bits of each shifted value.
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(n >> shift));
    return out;
}

// One frame as a tag of `version` writes it: v2.2 with three-letter names, three-byte sizes and no
// flags, v2.3 with plain sizes, v2.4 with sizes in 7-bit groups.
Bytes frame(int version, std::string_view id, Bytes const& data, std::uint8_t format_flags = 0)
{
    // The size counts the data alone, without the frame's own header. Up to 127 the v2.3 and v2.4
    // forms are the same bytes, so only longer frames can tell a reader that mixes them up.
    auto const size = version == 4 ? syncsafe(data.size()) : big_endian(data.size(), version == 2 ? 3 : 4);
    // Of the two flag bytes, `format_flags` is the second; in v2.4 its value 0x03 announces an
    // unsynchronised frame with a data length in front.
    auto const flags = version == 2 ? Bytes{} : Bytes{0, format_flags};
    return join({Bytes(id.begin(), id.end()), size, flags, data});
}

// The leading 3 is the ID3v2 encoding byte for UTF-8.
Bytes utf8_text(std::string_view s)
{
    return join({Bytes{3}, Bytes(s.begin(), s.end())});
}

// UTF-16 with a little-endian byte-order mark, as most taggers write it.
Bytes utf16_text(std::u16string_view s)
{
    // Encoding byte 1 means UTF-16 with a byte-order mark; FF FE is that mark, so each unit
    // follows low byte first.
    Bytes out{1, 0xFF, 0xFE};
    for (auto const unit : s) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return out;
}

// A zero after every 0xFF that a player could take for the start of a frame sync.
Bytes unsynchronised(Bytes const& bytes)
{
    Bytes out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        // An 0xFF at the very end counts too, since whatever follows the data might complete a
        // sync. One followed by zero also needs the extra byte, or a reader undoing the scheme
        // would drop a real zero.
        if (bytes[i] == 0xFF && (i + 1 == bytes.size() || bytes[i + 1] == 0 || bytes[i + 1] >= 0xE0))
            out.push_back(0);
    }
    return out;
}

// A whole tag: header, body and, when the flags say so, the footer that repeats the header.
Bytes id3_tag(int version, std::uint8_t flags, Bytes const& body)
{
    // The size covers the body only, neither the ten-byte header nor the ten-byte footer. A reader
    // that skips just header and body would therefore leave a footer at the front of the sound.
    auto const fields = join({Bytes{static_cast<std::uint8_t>(version), 0, flags}, syncsafe(body.size())});
    auto tag = join({Bytes{'I', 'D', '3'}, fields, body});
    if ((flags & 0x10) != 0) tag = join({tag, Bytes{'3', 'D', 'I'}, fields});
    return tag;
}

// An ID3v2 tag holding only a title frame ("TIT2", UTF-8 text).
Bytes tagged(std::string const& title, Bytes const& audio)
{
    return join({id3_tag(3, 0, frame(3, "TIT2", utf8_text(title))), audio});
}

TEST_F(UploadMp3, StoresTheTextsOfEachTagVersionAndTheSoundAfterTheWholeTag)
{
    struct Case {
        char const* why;
        Bytes tag;
        std::string title;
        std::string artist;
        std::string album;
    };
    // With the encoding byte the frame holds 200 bytes, written 0, 0, 1, 72 in v2.4; read as a
    // plain number that would be 328.
    auto const long_title = std::string(199, 't');
    // Encoding byte, MIME type, picture type and empty description make 14 bytes, so the frame
    // holds 5134, written 0, 0, 40, 14. Read as a plain number that is 10254, which would jump
    // past the artist, the album and the end of the tag.
    Bytes const cover = join(
        {Bytes{0}, Bytes{'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g', 0, 3, 0}, test::pattern(5120)});
    // 150 bytes in all, again past 127, so a misread size would skip the title behind it.
    Bytes const comment = join({Bytes{3, 'e', 'n', 'g', 0}, Bytes(145, 'c')});
    // the mark FF FE and the FF of "\u00FFber" are followed by bytes that need a zero after them
    auto const marked = utf16_text(u"\u00DCnsync \u00FFber");
    // Each case gives a tag and the texts its record must show, an empty string where the tag has
    // no such frame. The two extended headers count differently: the v2.3 size of 10 leaves out
    // its own four bytes, the v2.4 size of 6 includes them.
    std::vector<Case> const cases = {
        {"v2.3 as it always read",
         id3_tag(3, 0,
                 join({frame(3, "TIT2", utf16_text(u"Plain")), frame(3, "TPE1", {0, 'A', 'r', 't', 0}),
                       frame(3, "TALB", utf8_text("Album")), Bytes(64, 0)})),
         "Plain", "Art", "Album"},
        {"v2.2 three-letter frames",
         id3_tag(2, 0,
                 join({frame(2, "TT2", utf8_text("Old")), frame(2, "TP1", utf8_text("Band")),
                       frame(2, "TAL", utf8_text("Record"))})),
         "Old", "Band", "Record"},
        {"v2.3 unsynchronised tag",
         id3_tag(3, 0x80, unsynchronised(join({frame(3, "TIT2", marked), frame(3, "TPE1", utf8_text("A"))}))),
         "\u00DCnsync \u00FFber", "A", ""},
        {"v2.3 extended header with its checksum",
         id3_tag(
             3, 0x40,
             join({Bytes{0, 0, 0, 10, 0x80, 0, 0, 0, 0, 0, 1, 2, 3, 4}, frame(3, "TIT2", utf8_text("Ext"))})),
         "Ext", "", ""},
        {"v2.4 cover before artist and album",
         id3_tag(4, 0,
                 join({frame(4, "TIT2", utf8_text("My Song")), frame(4, "APIC", cover),
                       frame(4, "TPE1", utf8_text("Singer")), frame(4, "TALB", utf8_text("LP"))})),
         "My Song", "Singer", "LP"},
        {"v2.4 long comment before the title",
         id3_tag(4, 0,
                 join({frame(4, "COMM", comment), frame(4, "TIT2", utf8_text("After")),
                       frame(4, "TPE1", utf8_text("Her"))})),
         "After", "Her", ""},
        {"v2.4 200-byte title",
         id3_tag(4, 0, join({frame(4, "TIT2", utf8_text(long_title)), frame(4, "TPE1", utf8_text("Him"))})),
         std::string(64, 't'), "Him", ""},   // the record keeps 64 bytes of a title
        {"v2.4 footer", id3_tag(4, 0x10, frame(4, "TIT2", utf8_text("Footed"))), "Footed", "", ""},
        {"v2.4 extended header",
         id3_tag(4, 0x40, join({Bytes{0, 0, 0, 6, 1, 0}, frame(4, "TIT2", utf8_text("Ext4"))})), "Ext4", "",
         ""},
        {"v2.4 unsynchronised frame with its data length",
         id3_tag(4, 0,
                 join({frame(4, "TIT2", join({syncsafe(marked.size()), unsynchronised(marked)}), 0x03),
                       frame(4, "TPE1", utf8_text("B"))})),
         "\u00DCnsync \u00FFber", "B", ""},
        {"utf-8 title after a byte-order mark",
         id3_tag(4, 0, frame(4, "TIT2", join({Bytes{3, 0xEF, 0xBB, 0xBF}, Bytes{'M', 'a', 'r', 'k'}}))),
         "Mark", "", ""},
    };
    auto const audio = test::pattern(3000);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // room for the sound and its record and no byte more: a tag byte counted as sound is refused
        SimDevice device(static_cast<std::uint32_t>(audio.size() + kRioFileSize));
        auto const path = write("song.mp3", join({c.tag, audio}));
        EXPECT_NO_THROW(device.run(upload_mp3(device.transport, 0, path, {})));

        auto const stored = device.player.files(0);
        // A plain check with `continue` rather than an assertion, so that `front()` is not called
        // on an empty list and the remaining cases still run.
        if (stored.size() != 1) {
            ADD_FAILURE() << stored.size() << " songs stored";
            continue;
        }
        // Equality shows both that no tag byte was stored and that no sound byte was lost with the
        // tag.
        EXPECT_EQ(stored.front().content, audio);
        auto const record = parse_rio_file(stored.front().record);
        EXPECT_EQ(record.title, c.title);
        EXPECT_EQ(record.artist, c.artist);
        EXPECT_EQ(record.album, c.album);
        EXPECT_EQ(record.size, audio.size());
    }
}

TEST_F(UploadMp3, SendsTheAudioWithoutItsTagUnderTheTagsTitle)
{
    SimDevice device;
    auto const audio = test::pattern(20000);
    // The tag takes 33 bytes: ten of tag header, ten of frame header, the encoding byte and twelve
    // letters. That gives the 20033 and id3v2_size=33 in the log lines below.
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
    // The callback gets running totals, not piece sizes: 16384 after the first piece, then the
    // remaining 3616 bring it to 20000. The tag's 33 bytes are not counted.
    EXPECT_THAT(progress, ElementsAre(16384, 20000));
    // the room is checked before the file is read, and again right before the upload reads the
    // unit's slots and sends it
    auto const labels = device.labels();
    EXPECT_THAT(std::vector(labels.begin(), labels.begin() + 5),
                ElementsAre("C68", "IN256", "C68", "IN256", "C69"));
    auto const lines = log.lines();
    // Asserted, as the lines are indexed below.
    ASSERT_THAT(lines, SizeIs(5));
    EXPECT_EQ(lines[0],
              fmt::format("info upload_mp3: start mem_unit=0 path={} name=song.mp3", path.string()));
    EXPECT_EQ(lines[1], "info upload_mp3: file read 20033 bytes, building header");
    // The date is taken from the stored record, so the log and the record must agree on it without
    // the test fixing a value.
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
        // A file that cannot be looked at fails before the player is asked anything.
        EXPECT_THAT(device.labels(), IsEmpty());
        EXPECT_THAT(log.lines(),
                    ::testing::Contains("error upload_mp3: read file failed: No such file or directory"));
    }
    {
        // The 9000 bytes alone would fit; the 2048 that the upload needs besides bring the demand
        // to 11048, over the 10000 free.
        SimDevice device(10000);
        auto const path = write("big.mp3", test::pattern(9000));
        EXPECT_STREQ(device.failure(upload_mp3(device.transport, 0, path, {})).what(),
                     "device error: 存储空间不足：需要 11048 字节（10.8KB），仅有 10000 "
                     "字节空闲（9.8KB）。0.0MB used / "
                     "0.0MB free / 0.0MB total");
        EXPECT_THAT(device.labels(), ElementsAre("C68", "IN256"));
        // No transfer was begun, so there is none to abort.
        EXPECT_EQ(device.player.aborts(), 0u);
    }
}

// /dev/zero grew until allocation failed ("std::bad_alloc"); a pipe without a writer, or one
// that never ends, held the upload for good.
TEST_F(UploadMp3, RefusesWhatIsNotARegularFileWithoutReadingIt)
{
    // Opening a pipe for reading normally waits for a writer, so a regression here would show as a
    // hanging test rather than a failed one.
    auto const fifo = folder_ / "pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder_ / "folder.mp3");
    for (auto const& path : {std::filesystem::path("/dev/zero"), fifo, folder_ / "folder.mp3"}) {
        SCOPED_TRACE(path);
        SimDevice device;
        EXPECT_EQ(device.failure(upload_mp3(device.transport, 0, path, {})).what(),
                  "读取文件失败: 不是普通文件: " + path.string());
        // The refusal comes from the kind of file alone, before the player is asked for its room.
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
        // `resize_file` needs an existing file, so an empty one is made first and then stretched.
        write("sparse.mp3", {});
        std::filesystem::resize_file(path, c.size);
        SimDevice device;
        test::LogCapture log("sablo_core::api::upload");
        EXPECT_THAT(device.failure(upload_mp3(device.transport, 0, path, {})).what(),
                    ::testing::StartsWith("device error: 存储空间不足：需要 " + c.need));
        EXPECT_THAT(device.labels(), ElementsAre("C68", "IN256"));
        // The start line stands alone: a "file read" line after it would mean the content had been
        // loaded before the refusal.
        EXPECT_THAT(log.lines(), ElementsAre(::testing::StartsWith("info upload_mp3: start")));
    }
}

// Calls `between` once, at the upload's first question to the player: after the file was looked
// at, before it is read.
class ChangeBeforeRead final : public Transport {
public:
    // Keeps only a reference, so `inner` must outlive this object.
    ChangeBeforeRead(Transport& inner, std::function<void()> between)
        : inner_(inner), between_(std::move(between))
    {}

    asio::awaitable<void> control_out(ControlSetup setup, std::span<std::uint8_t const> data) override
    {
        co_await inner_.control_out(setup, data);
    }
    asio::awaitable<std::vector<std::uint8_t>> control_in(ControlSetup setup) override
    {
        // `between_` is emptied before the call, so later questions find nothing to run. The
        // change is complete before the question is passed on.
        if (between_) std::exchange(between_, {})();
        co_return co_await inner_.control_in(setup);
    }
    asio::awaitable<void> bulk_out(std::uint8_t endpoint, std::span<std::uint8_t const> data) override
    {
        co_await inner_.bulk_out(endpoint, data);
    }
    asio::awaitable<std::vector<std::uint8_t>> bulk_in(std::uint8_t endpoint, std::size_t length) override
    {
        co_return co_await inner_.bulk_in(endpoint, length);
    }
    asio::awaitable<void> reset() override { co_await inner_.reset(); }

private:
    Transport& inner_;
    std::function<void()> between_;
};

// A tag editor saved the file while the upload waited for the player: the sound was stored cut
// short by the new tag's growth, under the new tag's title, and answered as a success.
TEST_F(UploadMp3, FailsAndStoresNothingWhenTheFileChangesBeforeItIsRead)
{
    auto const audio = test::pattern(33017);
    auto const path = folder_ / "song.mp3";
    struct Case {
        char const* why;
        std::function<void()> change;
    };
    // The first change alters the size. The second keeps it, as "First" and "Other" have five
    // letters each, so only the modification time can give it away.
    std::vector<Case> const cases = {
        {"a larger tag before the same sound",
         [&] {
             auto grown = tagged(std::string(120, 'N'), audio);
             write("song.mp3", grown);
         }},
        {"the same size written again",
         [&] {
             // Read before the file is overwritten. Setting the time two seconds past it makes the
             // change visible even where both writes fall within one tick of the file system's
             // clock.
             auto const seen = std::filesystem::last_write_time(path);
             write("song.mp3", tagged("Other", audio));
             std::filesystem::last_write_time(path, seen + std::chrono::seconds(2));
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // Puts the original file back, as the previous case left its changed one behind.
        write("song.mp3", tagged("First", audio));
        SimDevice device;
        ChangeBeforeRead transport(device.transport, c.change);
        EXPECT_EQ(device.failure(upload_mp3(transport, 0, path, {})).what(),
                  "读取文件失败: 文件在上传过程中被修改，请重新上传: " + path.string());
        EXPECT_THAT(device.player.files(0), IsEmpty());
        // The wrapper forwards to the device, so its labels are still recorded; they end with the
        // first room question, before a transfer starts.
        EXPECT_THAT(device.labels(), ElementsAre("C68", "IN256"));
    }
}

TEST_F(UploadMp3, NamesAFileWhoseNameIsNotUtf8Unknown)
{
    SimDevice device;
    // In UTF-8 the byte E9 opens a three-byte character, and the dot after it cannot continue one,
    // so the name is invalid.
    auto const path = write("caf\xE9.mp3", test::pattern(10));
    auto const file_no = device.run(upload_mp3(device.transport, 0, path, {}));
    EXPECT_EQ(parse_rio_file(device.player.find(0, file_no)->record).name, "D:\\unknown.mp3");
}

}   // namespace
}   // namespace sablo::core
