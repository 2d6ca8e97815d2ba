/*
 * Runs the storage query and the free space check on a simulated player, where a unit's total and
 * its seeded files decide the answer. The expectations cover the figures returned, the error text
 * and the labels of the exchange. A stored file counts as its content plus a 2048-byte record, and
 * both tests build on that: 1000 bytes of content show up as 3048 used.
 */
#include "sablo/core/api/storage.hpp"

#include "sim_device.hpp"

namespace sablo::core {
namespace {

using test::SimDevice;
using ::testing::ElementsAre;

TEST(GetMemInfo, ReadsTheStorageRecordOfTheUnit)
{
    SimDevice device(0, 64u << 20);
    device.player.seed(1, {.slot = 1, .file_no = 1, .content = std::vector<std::uint8_t>(1000)});
    auto const mem = device.run(get_mem_info(device.transport, 1));
    EXPECT_EQ(mem.total, 64u << 20);
    EXPECT_EQ(mem.used, 3048u);
    EXPECT_EQ(mem.free, (64u << 20) - 3048);
    EXPECT_THAT(device.labels(), ElementsAre("C68", "IN256"));
    EXPECT_EQ(device.player.trace()[0].setup, (ControlSetup{0x68, 1, 0, 12}));
}

TEST(CheckFreeSpace, NeedsThePresentUnitAndRoomForContentAndRecord)
{
    struct Case {
        std::string_view name;
        MemUnit mem_unit;
        std::uint32_t total;
        std::uint32_t used;   // stored as one file's size plus its record
        std::uint64_t size;
        std::string_view error;   // empty: passes
    };
    // The last three cases share 134217728 - 133169152 = 1048576 free bytes. A file of 1046528
    // bytes plus its 2048-byte record fills that exactly and passes; one byte more needs 1048577
    // and fails.
    std::vector<Case> const cases = {
        {"no card", 1, 0, 0, 1, "device error: 内存单元 1 不存在（SD 卡未插入？）"},
        {"no internal memory", 0, 0, 0, 1, "device error: 内存单元 0 不存在"},
        {"too little", 0, 134217728, 133169152, 5000000,
         "device error: 存储空间不足：需要 5002048 字节（4.8MB），仅有 1048576 字节空闲（1.0MB）。127.0MB "
         "used / 1.0MB "
         "free / 128.0MB total"},
        {"exactly enough", 0, 134217728, 133169152, 1048576 - 2048, ""},
        {"one byte short", 0, 134217728, 133169152, 1048576 - 2047,
         "device error: 存储空间不足：需要 1048577 字节（1.0MB），仅有 1048576 字节空闲（1.0MB）。127.0MB "
         "used / "
         "1.0MB free / 128.0MB total"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice device(0, 0);
        device.player.set_total(c.mem_unit, c.total);
        // A case with nothing used seeds no file, since 0 - 2048 would wrap around in the unsigned
        // size.
        if (c.used > 0) device.player.seed(c.mem_unit, {.slot = 1, .file_no = 1, .size = c.used - 2048});
        if (c.error.empty()) {
            EXPECT_EQ(device.run(check_free_space(device.transport, c.mem_unit, c.size)).free,
                      c.total - c.used);
        } else {
            EXPECT_STREQ(device.failure(check_free_space(device.transport, c.mem_unit, c.size)).what(),
                         c.error.data());
        }
        // Passing and failing cases cost the same single storage request.
        EXPECT_THAT(device.labels(), ElementsAre("C68", "IN256"));
    }
}

}   // namespace
}   // namespace sablo::core
