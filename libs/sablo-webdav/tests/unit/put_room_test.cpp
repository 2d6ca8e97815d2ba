/*
 * Checks what decide_put settles about an upload before any body arrives: the room it may fill, or
 * the status that refuses it. Both tests run it against a simulated player inside a test share.
 * The first compares the requests that reach the player with those of one plain storage query; the
 * second covers a closed player, a path that does not decode and an absent unit.
 */
#include <gmock/gmock.h>

#include "methods/methods.hpp"
#include "sablo/core/api/storage.hpp"
#include "share_fixture.hpp"

namespace sablo::webdav {
namespace {

asio::awaitable<core::RioMem> mem_info(core::DeviceSlot& device, core::MemUnit mem_unit)
{
    auto lock = co_await device.lock();
    auto mem = co_await core::get_mem_info(lock.transport(), mem_unit);
    co_return mem;
}

TEST(DecidePut, TheRoomOfTheUnitThePathStoresIntoLessItsRecordAskedInOneStorageRequest)
{
    test::Share share;
    share.seed_library();
    share.player->set_total(1, 3u << 20);
    share.open();
    // The 2048 bytes are kept back for the song's record: a unit of 3,145,728 bytes with 1,000,000
    // used leaves room for 2,143,680.
    auto const room = [&](core::MemUnit mem_unit) {
        return std::uint64_t{share.player->total(mem_unit) - share.player->used(mem_unit)} - 2048;
    };
    // Opening the share already talks to the player, so the trace is emptied first and the
    // baseline holds the storage query alone.
    share.player->clear_trace();
    test::run(mem_info(*share.device, core::kInternalMemory));
    auto const one_storage_request = share.player->trace_labels();
    ASSERT_FALSE(one_storage_request.empty());
    ASSERT_NE(room(0), room(1));   // the rows below tell the units apart

    struct Case {
        std::string url;
        std::optional<std::uint64_t> room;
        unsigned refused = 0;
    };
    std::vector<Case> const cases = {
        {"/歌曲/内置存储/", room(0)},
        {"/%E6%AD%8C%E6%9B%B2/SD%E5%8D%A1/new.mp3", room(1)},
        {"/歌单/旅行/", room(0)},   // a playlist's songs go to the internal memory
        {"/歌曲/_全部歌曲/x.mp3", std::nullopt, 403},
        {"/歌单/旅行/a.mp3", std::nullopt, 403},
        {"/nowhere", std::nullopt, 403},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        // Without this, the requests of earlier rows would count against this one.
        share.player->clear_trace();
        auto const decision = test::run(decide_put(c.url, {}, *share.device, *share.cache));
        EXPECT_EQ(decision.room, c.room);
        EXPECT_EQ(decision.answer ? decision.answer->status : 0u, c.refused);
        if (c.room)
            EXPECT_EQ(share.player->trace_labels(), one_storage_request);
        else
            EXPECT_FALSE(share.touched_player());
    }
}

TEST(DecidePut, NoPlayerAndAMissingUnitAreAnsweredWithoutTheBody)
{
    test::Share share;
    auto const closed = test::run(decide_put("/歌曲/内置存储/", {}, *share.device, *share.cache));
    ASSERT_TRUE(closed.answer);
    EXPECT_EQ(closed.answer->status, 503);
    // %E9 decodes to a lone 0xE9, which is not valid UTF-8. The share is still closed here, so 400
    // rather than 503 shows the path is judged before the player.
    auto const undecodable =
        test::run(decide_put("/歌曲/内置存储/caf%E9.mp3", {}, *share.device, *share.cache));
    ASSERT_TRUE(undecodable.answer);
    EXPECT_EQ(undecodable.answer->status, 400);
    share.player->set_total(1, 0);
    share.open();
    // no SD card: the text the upload itself would answer, naming the missing unit
    auto const absent = test::run(decide_put("/歌曲/SD卡/", {}, *share.device, *share.cache));
    ASSERT_TRUE(absent.answer);
    EXPECT_EQ(absent.answer->status, 500);
    EXPECT_EQ(absent.answer->body, "上传失败: device error: 内存单元 1 不存在（SD 卡未插入？）");
    EXPECT_EQ(absent.room, std::nullopt);
}

}   // namespace
}   // namespace sablo::webdav
