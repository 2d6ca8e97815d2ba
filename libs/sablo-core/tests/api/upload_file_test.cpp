/*
 * Drives uploads, overwrites and the search for a new file's number against a simulated player,
 * and checks the exchange, the bytes written, the stored files and the log. An upload scans the
 * unit, sends blocks and a 2048-byte record, then rereads slots that were empty before, so the
 * number comes from comparing the two looks. An overwrite is given its number and does no scan.
 * Tests pick writes by position: after n blocks, the record's packet is at index 2n and the record
 * at 2n + 1.
 */
#include "sablo/core/api/upload_file.hpp"

#include "sablo/core/protocol/packets.hpp"
#include "sim_device.hpp"

namespace sablo::core {
namespace {

using test::SimDevice;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::SizeIs;

// The name is built before the title is moved out; the other way round it would be put together
// from a moved-from string. Fields not set here keep the defaults of RioFile, so tests fill in a
// file number or time themselves where it matters.
RioFile song(std::string title, std::size_t size, std::uint32_t mod_date = 1'700'000'000)
{
    RioFile file;
    file.name = "D:\\" + title + ".mp3";
    file.title = std::move(title);
    file.size = static_cast<std::uint32_t>(size);
    file.mod_date = mod_date;
    file.type = kTypeMpg3;
    return file;
}

// The storage request a scan makes where it meets 200 empty slots in a row.
std::vector<std::string> const kStorage{"C68", "IN256"};

// A block is a 64-byte packet, 16384 bytes of data and a 64-byte answer. The record follows in the
// same shape with 2048 bytes, and C60 closes the exchange. One block gives 3 + 3 + 4 = 10 labels,
// a length the test that cuts this part out of a longer trace relies on. The request is C6C for an
// upload and C88 for an overwrite.
std::vector<std::string> write_sequence(std::size_t blocks, std::string_view request)
{
    std::vector<std::string> labels{std::string(request), "IN64", "IN64"};
    for (std::size_t k = 0; k < blocks; ++k)
        labels.insert(labels.end(), {"OUT64", "OUT16384", "IN64"});
    labels.insert(labels.end(), {"OUT64", "OUT2048", "IN64", "C60"});
    return labels;
}

TEST(UploadFile, SendsBlocksWithChecksumsThenTheHeaderAndFindsTheNewNumber)
{
    SimDevice device;
    device.player.seed(0, {.slot = 1, .file_no = 4, .title = "Old", .content = {1, 2}});
    auto const content = test::pattern(40000);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
    test::LogCapture log("sablo_core::api::device");

    auto const file_no = device.run(
        upload_file(device.transport, 0, content, song("New", content.size()), std::nullopt,
                    [&](std::uint32_t done, std::uint32_t total) { progress.emplace_back(done, total); }));

    // The unit held number 4 and the player gives the new file 5. The record goes out just as the
    // caller built it, so the upload learns the number by reading the slot back.
    EXPECT_EQ(file_no, 5u);
    // Before: slot 0 is empty, 1 holds a file, then 200 empty slots and the unit's storage figures
    // end the scan. After: the first slot found empty holds the new file.
    EXPECT_THAT(device.labels(),
                ElementsAreArray(test::concat(
                    {test::slot_reads(202), kStorage, write_sequence(3, "C6C"), test::slot_reads(1)})));
    // 40000 bytes make two blocks of 16384 and a tail of 7232. The last call reports 40000 and not
    // 49152, so progress counts content and leaves the padding out.
    EXPECT_THAT(progress, ElementsAre(Pair(16384, 40000), Pair(32768, 40000), Pair(40000, 40000)));
    auto const stored = device.player.find(0, 5);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->content, content);
    EXPECT_EQ(parse_rio_file(stored->record).title, "New");
    EXPECT_THAT(device.player.violations(), IsEmpty());

    // The last block goes out padded with zeros, under the checksum of the padded block.
    auto const& writes = device.transport.writes;
    std::vector<std::uint8_t> last(16384, 0);
    std::copy(content.begin() + 32768, content.end(), last.begin());
    // Writes come in pairs of packet and payload: indexes 4 and 5 are the third block, 6 and 7 the
    // record.
    EXPECT_EQ(writes[5], last);
    EXPECT_EQ(writes[4], build_host_packet("CRIODATA", block_checksum(last)));
    EXPECT_EQ(writes[6], build_host_packet("CRIOINFO"));
    EXPECT_EQ(writes[7], serialize_rio_file(song("New", content.size())));
    EXPECT_THAT(
        log.lines(),
        ElementsAre("info upload_file: OP_RIO_WRITE mem_unit=0 data_len=40000 header_buffer=false",
                    "info upload_file: device ready, starting data transfer",
                    "info upload_file: data transfer complete (3 blocks, 40000 bytes), sending header",
                    "info upload_file: header accepted, finalizing",
                    "info find_uploaded_file_no: exact match memUnit=0 file_no=5"));
}

TEST(UploadFile, CutsContentIntoWholeBlocks)
{
    struct Case {
        std::size_t size;
        std::size_t blocks;
        std::vector<std::uint32_t> progress;
    };
    // The cases sit on both sides of the block limit. An empty file sends no block and reports no
    // progress, yet its record still goes out and the file is stored. 16385 bytes need a second
    // block for a single byte, and progress then ends at 16385.
    std::vector<Case> const cases = {
        {0, 0, {}},
        {1, 1, {1}},
        {16384, 1, {16384}},
        {16385, 2, {16384, 16385}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.size);
        SimDevice device;
        auto const content = test::pattern(c.size, 7);
        std::vector<std::uint32_t> progress;
        test::LogCapture log("sablo_core::api::device");
        device.run(upload_file(device.transport, 0, content, song("S", c.size), std::nullopt,
                               [&](std::uint32_t done, std::uint32_t total) {
                                   EXPECT_EQ(total, c.size);
                                   progress.push_back(done);
                               }));
        // On an empty unit the scan reads slot 0 and 200 more, hence 201 reads. One further read
        // after the write finds the new file.
        EXPECT_THAT(device.labels(),
                    ElementsAreArray(test::concat({test::slot_reads(201), kStorage,
                                                   write_sequence(c.blocks, "C6C"), test::slot_reads(1)})));
        EXPECT_THAT(progress, ElementsAreArray(c.progress));
        ASSERT_THAT(device.player.files(0), SizeIs(1));
        EXPECT_EQ(device.player.files(0)[0].content, content);
        EXPECT_THAT(log.lines(),
                    Contains(fmt::format("info upload_file: data transfer complete ({} blocks, {} bytes), "
                                         "sending header",
                                         c.blocks, c.size)));
        // Packets have 64 bytes, the record 2048 and a block 16384. A tail sent without padding
        // would show here as an odd size, such as 1 byte for the one-byte file.
        for (auto const& write : device.transport.writes)
            EXPECT_THAT(write.size(), ::testing::AnyOf(64u, 2048u, 16384u));
    }
}

TEST(UploadFile, AWrongBlockAcknowledgementFailsLogsAndAborts)
{
    SimDevice device;
    // The second block gets the wrong answer, so the error must name offset 16384 and the log
    // block 2 of 3. The first block has passed by then, which shows that each answer is checked as
    // it comes and not just the first.
    device.player.wrong_magic(sim::Answer::BlockAck, "SRIODONE", 2);
    test::LogCapture log("sablo_core::api::device");
    auto const content = test::pattern(40000);
    EXPECT_STREQ(device.failure(upload_file(device.transport, 0, content, song("S", content.size()))).what(),
                 "device error: upload block at offset 16384: magic mismatch: expected SRIODATA (context: "
                 "upload block), "
                 "got SRIODONE (raw: 5352494f444f4e45)");
    EXPECT_THAT(log.lines(),
                Contains("error upload_file: block 2/3 at offset 16384 failed: magic mismatch: expected "
                         "SRIODATA (context: upload block), got SRIODONE (raw: 5352494f444f4e45)"));
    // A failed upload ends with an abort packet as its last traffic, and the unit stays empty.
    EXPECT_EQ(device.player.trace().back().magic(), "CRIOABRT");
    EXPECT_THAT(device.player.files(0), IsEmpty());
}

// Unlike a block's answer, the answer to the record is not compared with an expected magic. The
// same kind of wrong reply that stops a block here still leads to file number 1 and no abort.
TEST(UploadFile, AcceptsAnyAnswerToTheHeader)
{
    SimDevice device;
    device.player.wrong_magic(sim::Answer::HeaderAck, "SRIONOFL");
    EXPECT_EQ(device.run(upload_file(device.transport, 0, test::pattern(10), song("S", 10))), 1u);
    EXPECT_EQ(device.player.aborts(), 0u);
}

TEST(UploadFile, AnUploadThePlayerNeverStoresFailsAfterTheWholeExchange)
{
    SimDevice device;
    device.player.seed(
        0, {.slot = 1, .file_no = 3, .title = "Other", .mod_date = 9, .content = test::pattern(7)});
    // The player goes through the exchange but stores nothing, so the failure comes from the
    // search afterwards. The file seeded above differs in size (7 against 10) and date (9 against
    // 77), and appears in the message as the first file.
    sim::Modes modes;
    modes.never_commit_upload = true;
    device.player.set_modes(modes);
    EXPECT_STREQ(
        device.failure(upload_file(device.transport, 0, test::pattern(10), song("S", 10, 77))).what(),
        "device error: 上传后未找到文件：memUnit=0 已扫描 1 个文件，期望 size=10 type=0x4d504733 modDate=77。"
        "first_file: file_no=3 size=7 type=0x4d504733 modDate=9");
    // The scan before the write reads slot 0, the seeded slot 1 and 200 empty slots: 202 reads of
    // two labels each plus two for the storage figures, 406 in all. The ten labels from there are
    // the one-block write, complete although the upload fails.
    auto const labels = device.labels();
    EXPECT_THAT(std::vector(labels.begin() + 406, labels.begin() + 416),
                ElementsAreArray(write_sequence(1, "C6C")));
    EXPECT_EQ(device.player.trace().back().magic(), "CRIOABRT");
}

// Every slot from 1 to 3000 taken by a song of 10 bytes: the player stores nothing more.
TEST(UploadFile, OnAFullUnitFailsInsteadOfAnsweringAnotherFilesNumber)
{
    SimDevice device;
    // Each seeded file has the size and date of the new one, so matching on those alone would find
    // 3000 candidates. The upload must tell that none of them is new and fail, where returning one
    // of their numbers would point the caller at another file.
    for (std::uint16_t slot = 1; slot <= 3000; ++slot)
        device.player.seed(0, {.slot = slot, .file_no = slot, .mod_date = 77, .size = 10});
    test::LogCapture log("sablo_core::api::device");

    EXPECT_STREQ(
        device.failure(upload_file(device.transport, 0, test::pattern(10), song("S", 10, 77))).what(),
        "device error: 上传后未找到文件：memUnit=0 已扫描 3000 个文件，期望 size=10 type=0x4d504733 "
        "modDate=77。"
        "first_file: file_no=1 size=10 type=0x4d504733 modDate=77");
    EXPECT_THAT(device.player.files(0), SizeIs(3000));
    EXPECT_EQ(device.player.trace().back().magic(), "CRIOABRT");
    // Slots 0 to 3000 before the write, then slot 0, the only one found empty.
    auto const labels = device.labels();
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "C69"), 3002);
}

// The scan before the write replaces the one after it: on a unit of 1,400 songs, 1,601 slots
// before (0 to 1,600) and the one slot the new file took.
TEST(UploadFile, ReadsTheUnitOnce)
{
    SimDevice device;
    for (std::uint16_t slot = 1; slot <= 1400; ++slot)
        device.player.seed(0, {.slot = slot, .file_no = slot, .size = 10});
    // The highest number before was 1400, so the new file gets 1401. It is found in slot 0, the
    // first slot that was empty, which is why one read after the write is enough.
    EXPECT_EQ(device.run(upload_file(device.transport, 0, test::pattern(10), song("S", 10))), 1401u);
    auto const labels = device.labels();
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "C69"), 1602);
}

TEST(UploadFile, WithATemplateTakesEveryModelledFieldFromTheHeader)
{
    SimDevice device;
    // A filler of 0xEE makes it visible where each byte of the sent record came from: a modelled
    // field shows the header's value, a byte outside the fields still shows 0xEE.
    std::vector<std::uint8_t> template_record(2048, 0xEE);
    auto header = song("T", 3);
    header.time = 61;
    header.bit_rate = 128 * 128;
    header.opaque_36 = 5;
    device.run(upload_file(device.transport, 0, test::pattern(3), header, template_record));
    // Three bytes of content make one block, writes 0 and 1, so the record is write 3.
    auto const& sent = device.transport.writes[3];
    auto const parsed = parse_rio_file(sent);
    EXPECT_EQ(parsed.time, 61u);
    EXPECT_EQ(parsed.bit_rate, 128u * 128);
    EXPECT_EQ(parsed.opaque_36, 5u);
    EXPECT_EQ(parsed.type, kTypeMpg3);
    EXPECT_EQ(sent[100], 0xEE) << "bytes the record does not model keep the template's values";
    EXPECT_EQ(sent[2047], 0xEE);
}

TEST(OverwriteFile, RewritesInPlaceAndKeepsTheTemplatesPlayerFields)
{
    SimDevice device;
    // The template and the new header disagree on purpose in time, type and bit rate, so the
    // stored record shows which side each field was taken from. Byte 1000 is marked to follow data
    // outside the modelled fields.
    RioFile original = song("Old", 5);
    original.file_no = 9;
    original.time = 200;
    original.bit_rate = 192 * 128;
    auto raw = serialize_rio_file(original);
    raw[1000] = 0x5A;
    device.player.seed_raw(0, 4, raw, test::pattern(5));
    test::LogCapture log("sablo_core::api::device");

    auto header = song("New", 20000, 42);
    header.time = 1;
    header.type = kTypePls;
    header.bit_rate = 1;
    header.bits = 0x111;
    auto const content = test::pattern(20000, 3);
    // Here the template wins for time (200 over 1), type and bit rate, while title, size and date
    // come from the new header. In an upload with a template the header's time, type and bit rate
    // win instead, so the two merges must not be swapped.
    device.run(overwrite_file(device.transport, 0, 9, content, header, raw));

    // The trace starts with the overwrite request and holds two blocks for 20000 bytes. No slot is
    // read before or after, since the caller names the file.
    EXPECT_THAT(device.labels(), ElementsAreArray(write_sequence(2, "C88")));
    EXPECT_EQ(device.player.trace()[0].setup, (ControlSetup{0x88, 0, 9, 12}));
    auto const stored = device.player.files(0);
    ASSERT_THAT(stored, SizeIs(1));
    // The file stays in slot 4, so its place on the unit survives the rewrite.
    EXPECT_EQ(stored[0].slot, 4);
    EXPECT_EQ(stored[0].content, content);
    auto const record = parse_rio_file(stored[0].record);
    EXPECT_EQ(record.title, "New");
    EXPECT_EQ(record.size, 20000u);
    EXPECT_EQ(record.mod_date, 42u);
    EXPECT_EQ(record.time, 200u);
    EXPECT_EQ(record.type, kTypeMpg3);
    EXPECT_EQ(record.bit_rate, 192u * 128);
    EXPECT_EQ(record.bits, 0x110u) << "a rewrite clears the repair flag";
    EXPECT_EQ(stored[0].record[1000], 0x5A);
    EXPECT_THAT(log.lines(),
                ElementsAre("info overwrite_file: OP_RIO_OVWRT mem_unit=0 wIndex(file_no)=9 data_len=20000 "
                            "header_buffer=true",
                            "info overwrite_file: device ready, starting data transfer",
                            "info overwrite_file: completed successfully"));
}

// With no template there is nothing to merge, so time 33 reaches the player, where the test above
// sees the header's time replaced.
TEST(OverwriteFile, WithoutATemplateSendsTheHeaderAsGiven)
{
    SimDevice device;
    device.player.seed(0, {.slot = 1, .file_no = 9, .content = {1}});
    auto header = song("New", 2);
    header.file_no = 9;
    header.time = 33;
    device.run(overwrite_file(device.transport, 0, 9, test::pattern(2), header));
    EXPECT_EQ(device.transport.writes[3], serialize_rio_file(header));
    EXPECT_EQ(parse_rio_file(device.player.files(0)[0].record).time, 33u);
}

TEST(OverwriteFile, AWrongBlockAcknowledgementNamesTheOverwrite)
{
    SimDevice device;
    device.player.seed(0, {.slot = 1, .file_no = 9, .content = {1}});
    // With no block given, the very first one gets the wrong answer, hence offset 0 in the
    // message.
    device.player.wrong_magic(sim::Answer::BlockAck, "SRIODONE");
    test::LogCapture log("sablo_core::api::device");
    EXPECT_STREQ(
        device.failure(overwrite_file(device.transport, 0, 9, test::pattern(2), song("N", 2))).what(),
        "device error: overwrite block at offset 0: magic mismatch: expected SRIODATA (context: overwrite "
        "block), got SRIODONE (raw: 5352494f444f4e45)");
    // The overwrite logs no error line of its own for a failed block, unlike an upload; the caller
    // learns of it through the exception.
    for (auto const& line : log.lines())
        EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("error")));
    EXPECT_EQ(device.player.trace().back().magic(), "CRIOABRT");
    // The old content must survive an overwrite that breaks off.
    EXPECT_EQ(device.player.files(0)[0].content, (std::vector<std::uint8_t>{1}));
}

// The request's index holds 16 bits; 65536 would rewrite file 0 and 65545 file 9.
TEST(OverwriteFile, RefusesANumberTheRequestCannotCarryBeforeSendingAnything)
{
    SimDevice device;
    device.player.seed(0, {.slot = 1, .file_no = 9, .content = {1}});
    // 65545 is 65536 + 9, so cutting it to 16 bits would hit the seeded file 9. The empty trace
    // shows that the check comes before the first request, and the content that file 9 is
    // untouched.
    EXPECT_STREQ(
        device.failure(overwrite_file(device.transport, 0, 65545, test::pattern(2), song("N", 2))).what(),
        "device error: overwrite_file: file number 65545 does not fit the overwrite request");
    EXPECT_THAT(device.labels(), IsEmpty());
    EXPECT_EQ(device.player.files(0)[0].content, (std::vector<std::uint8_t>{1}));
}

// Records seeded before `read_unit_slots` were on the unit before the upload; those seeded after
// stand for what the upload stored.
TEST(FindUploadedFileNo, TakesOnlyARecordTheUnitDidNotHoldBefore)
{
    struct Seed {
        std::uint16_t slot;
        std::uint32_t file_no;
        std::uint32_t type;
        std::uint32_t mod_date;
    };
    struct Case {
        std::string_view name;
        std::vector<Seed> before;
        std::vector<Seed> stored;
        std::optional<std::uint32_t> found;
        std::string_view log;
    };
    // The expected file has size 100, type kTypeMpg3 and date 500. A new record that agrees on all
    // three is an exact match; one that differs in date alone is accepted with a warning. Size and
    // type must agree in both. The count in the failure line includes files that were there
    // before, hence scanned=2 where nothing was stored.
    std::vector<Case> const cases = {
        {"an exact twin there before is not the answer",
         {{1, 40, kTypeMpg3, 500}},
         {{2, 12, kTypeMpg3, 500}},
         12,
         "info find_uploaded_file_no: exact match memUnit=0 file_no=12"},
        {"a twin with the player's own time, beside one there before",
         {{1, 50, kTypeMpg3, 9}},
         {{2, 30, kTypeMpg3, 9}},
         30,
         "warn find_uploaded_file_no: fuzzy match (size+type only) memUnit=0 file_no=30 expected_modDate=500 "
         "(device may override modDate)"},
        {"nothing stored: the twins there before are not the answer",
         {{1, 40, kTypeMpg3, 500}, {2, 41, kTypeMpg3, 9}},
         {},
         std::nullopt,
         "error find_uploaded_file_no: FAILED memUnit=0 scanned=2 files. expected size=100 type=0x4d504733 "
         "modDate=500. first_file: file_no=40 size=100 type=0x4d504733 modDate=500"},
        {"a new record of another type is not it",
         {},
         {{1, 60, kTypePls, 500}},
         std::nullopt,
         "error find_uploaded_file_no: FAILED memUnit=0 scanned=1 files. expected size=100 type=0x4d504733 "
         "modDate=500. first_file: file_no=60 size=100 type=0x504c5320 modDate=500"},
        {"slot 0 counts",
         {{1, 40, kTypeMpg3, 500}},
         {{0, 70, kTypeMpg3, 500}},
         70,
         "info find_uploaded_file_no: exact match memUnit=0 file_no=70"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice device;
        // Size is fixed at 100, so cases differ in slot, number, type and date, and no case can
        // fail on size by accident.
        auto const seed = [&](Seed const& s) {
            device.player.seed(
                0,
                {.slot = s.slot, .file_no = s.file_no, .type = s.type, .mod_date = s.mod_date, .size = 100});
        };
        std::for_each(c.before.begin(), c.before.end(), seed);
        // This read has to fall between the two rounds of seeding. Taken later, it would count the
        // stored records as old and the search would reject them.
        auto const before = device.run(read_unit_slots(device.transport, 0));
        std::for_each(c.stored.begin(), c.stored.end(), seed);
        RioFile expected;
        expected.size = 100;
        expected.type = kTypeMpg3;
        expected.mod_date = 500;
        // The capture starts after the scan, as the check below expects exactly one line, the one
        // from the search.
        test::LogCapture log("sablo_core::api::device");
        if (c.found) {
            EXPECT_EQ(device.run(find_uploaded_file_no(device.transport, 0, expected, before)), *c.found);
        } else {
            EXPECT_THAT(device.failure(find_uploaded_file_no(device.transport, 0, expected, before)).what(),
                        HasSubstr("上传后未找到文件：memUnit=0"));
        }
        EXPECT_THAT(log.lines(), ElementsAre(c.log));
    }
}

TEST(FindUploadedFileNo, FailsWithTheFirstRecordOrNoFilesAsDetail)
{
    RioFile expected;
    expected.size = 100;
    expected.type = kTypeMpg3;
    expected.mod_date = 500;
    {
        SimDevice device;
        // Two near misses: the first has the right type but 99 bytes, the second the right size
        // but another type. Both were there before as well. The message quotes the one in the
        // lower slot, number 8, though number 6 is smaller.
        device.player.seed(0, {.slot = 2, .file_no = 8, .mod_date = 3, .size = 99});
        device.player.seed(0, {.slot = 5, .file_no = 6, .type = kTypePls, .size = 100});
        auto const before = device.run(read_unit_slots(device.transport, 0));
        test::LogCapture log("sablo_core::api::device");
        EXPECT_STREQ(
            device.failure(find_uploaded_file_no(device.transport, 0, expected, before)).what(),
            "device error: 上传后未找到文件：memUnit=0 已扫描 2 个文件，期望 size=100 type=0x4d504733 "
            "modDate=500。first_file: file_no=8 size=99 type=0x4d504733 modDate=3");
        EXPECT_THAT(log.lines(),
                    ElementsAre("error find_uploaded_file_no: FAILED memUnit=0 scanned=2 files. expected "
                                "size=100 type=0x4d504733 modDate=500. first_file: file_no=8 size=99 "
                                "type=0x4d504733 modDate=3"));
    }
    {
        SimDevice device;
        auto const before = device.run(read_unit_slots(device.transport, 0));
        EXPECT_THAT(device.labels(), SizeIs(404))
            << "slot 0, then 200 empty slots and the storage figures end the scan";
        // Without this the 404 labels of the first scan would be added to the second count. The
        // search reads 201 slots again, 402 labels, and leaves out the storage request.
        device.player.clear_trace();
        EXPECT_THAT(
            device.failure(find_uploaded_file_no(device.transport, 0, expected, before)).what(),
            HasSubstr("已扫描 0 个文件，期望 size=100 type=0x4d504733 modDate=500。no files on device"));
        EXPECT_THAT(device.labels(), SizeIs(402)) << "only the slots found empty are read again";
    }
}

// The real player may stamp its own time; the upload must still find its file and not a
// same-sized stranger with a higher number.
TEST(UploadFile, FindsItsFileWhenThePlayerReplacesTheModificationTime)
{
    SimDevice device;
    // The stranger matches in size, so choosing the highest number among files of 10 bytes would
    // give 90. The new file gets the lowest unused number, 1, and the clock's 123 in place of date
    // 1000, so neither its number nor its date gives it away; being new does.
    device.player.seed(0, {.slot = 1, .file_no = 90, .name = "D:\\twin.mp3", .mod_date = 1, .size = 10});
    sim::Modes modes;
    modes.keep_host_mod_date = false;
    modes.numbers = sim::NumberAllocation::ReuseLowest;
    device.player.set_modes(modes);
    device.player.set_clock(123);
    EXPECT_EQ(device.run(upload_file(device.transport, 0, test::pattern(10), song("mine", 10, 1000))), 1u);
}

}   // namespace
}   // namespace sablo::core
