#include <gmock/gmock.h>

#include <regex>

#include <fmt/format.h>

#include "methods/methods.hpp"
#include "share_fixture.hpp"

// A client that sends If-Match or If-None-Match asks not to act on another version than the one it
// names: a request whose condition fails changes nothing.
namespace sablo::webdav {
namespace {

// The tag a listing of `folder` gives the member `href`.
std::string listed_tag(test::Share& share, std::string const& folder, std::string const& href)
{
    static std::regex const entry(
        "<D:href>([^<]*)</D:href>(?:(?!</D:response>)[\\s\\S])*?<D:getetag>([^<]*)<");
    auto const xml = share.request("PROPFIND", folder).body;
    for (std::sregex_iterator it(xml.begin(), xml.end(), entry), end; it != end; ++it)
        if (normalize_url((*it)[1].str()) == href) return (*it)[2].str();
    ADD_FAILURE() << href << " not in " << xml;
    return {};
}

// Every file of both units, record and bytes.
std::vector<sim::StoredFile> everything(test::Share const& share)
{
    auto out = share.player->files(0);
    auto const sd = share.player->files(1);
    out.insert(out.end(), sd.begin(), sd.end());
    return out;
}

std::string header(OwnedResponse const& response, std::string_view name)
{
    for (auto const& [key, value] : response.headers)
        if (key == name) return value;
    return {};
}

constexpr std::string_view kSong = "/歌曲/内置存储/a.mp3";
constexpr std::string_view kMember = "/歌单/旅行/a.mp3";

TEST(Conditions, EachMethodHonoursIfMatchAndIfNoneMatch)
{
    // "{tag}" stands for the target's tag as listed, "{weak}" for its weak form
    struct Case {
        std::string method;
        std::string url;
        std::optional<std::string> if_match;
        std::optional<std::string> if_none_match;
        std::uint16_t status;
    };
    std::string const stale = "\"file-1-100-0-0-7\"";
    std::vector<Case> const cases = {
        {"DELETE", std::string(kSong), stale, {}, 412},
        {"DELETE", std::string(kSong), "W/{tag}", {}, 412},   // If-Match compares strongly
        {"DELETE", std::string(kSong), {}, "*", 412},
        {"DELETE", std::string(kSong), {}, "{tag}", 412},
        {"DELETE", std::string(kSong), "{tag}", {}, 204},
        {"DELETE", std::string(kSong), stale + ", {tag}", {}, 204},
        {"DELETE", std::string(kSong), "*", stale, 204},
        {"DELETE", "/歌曲/内置存储/none.mp3", stale, {}, 404},   // nothing there: the answer is as without it
        {"DELETE", std::string(kMember), stale, {}, 412},
        {"DELETE", std::string(kMember), "{tag}", {}, 204},
        {"DELETE", "/歌单/旅行/", stale, {}, 412},
        {"DELETE", "/歌单/旅行/", "{folder}", {}, 204},
        {"DELETE", "/歌曲/_全部歌曲/a.mp3", stale, {}, 403},
        {"PUT", std::string(kSong), {}, "*", 412},
        {"PUT", std::string(kSong), stale, {}, 412},
        {"PUT", std::string(kSong), "{tag}", {}, 201},
        {"PUT", "/歌曲/内置存储/new.mp3", "*", {}, 412},
        {"PUT", "/歌曲/内置存储/new.mp3", {}, "*", 201},
        {"PUT", "/歌单/旅行/", {}, "*", 412},
        {"PUT", "/歌曲/_全部歌曲/new.mp3", "*", {}, 403},
        {"GET", std::string(kSong), {}, "{tag}", 304},
        {"GET", std::string(kSong), {}, "{weak}", 304},   // If-None-Match compares weakly
        {"HEAD", std::string(kSong), {}, "*", 304},
        {"GET", std::string(kSong), {}, stale, 200},
        {"GET", std::string(kSong), stale, {}, 412},
        {"HEAD", std::string(kMember), stale, {}, 412},
        {"GET", std::string(kMember), "{tag}", {}, 200},
        {"GET", "/歌曲/_全部歌曲/a.mp3", "{tag}", "W/\"other\"", 200},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} If-Match {} If-None-Match {}", c.method, c.url,
                                 c.if_match.value_or("-"), c.if_none_match.value_or("-")));
        test::Share share;
        share.seed_library();
        share.open();
        auto const folder = c.url.substr(0, c.url.rfind('/', c.url.size() - 2) + 1);
        auto const tag = c.url.ends_with('/') || c.url.ends_with("none.mp3") || c.url.ends_with("new.mp3")
                             ? std::string("\"-\"")
                             : listed_tag(share, folder, c.url);
        auto const folder_tag = listed_tag(share, "/歌单/", "/歌单/旅行/");
        auto const weak = std::string("W/").append(tag);
        auto const fill = [&](std::optional<std::string> value) -> std::optional<std::string> {
            if (!value) return value;
            auto text = std::regex_replace(*value, std::regex("\\{tag\\}"), tag);
            text = std::regex_replace(text, std::regex("\\{weak\\}"), weak);
            return std::regex_replace(text, std::regex("\\{folder\\}"), folder_tag);
        };
        auto const before = everything(share);
        auto const response = share.request_with(c.method, c.url, {fill(c.if_match), fill(c.if_none_match)},
                                                 c.method == "PUT" ? std::string(500, 'p') : std::string());
        EXPECT_EQ(response.status, c.status) << response.body;
        if (c.status == 412 || c.status == 304) {
            EXPECT_EQ(everything(share), before);
        }
        if (c.status == 304) {
            EXPECT_EQ(response.body, "");
            EXPECT_EQ(header(response, "ETag"), tag);
        }
    }
}

// A refused PUT is told before its body is read, and again under the hold that would store it.
TEST(Conditions, APutsConditionIsDecidedBeforeItsBody)
{
    test::Share share;
    share.seed_library();
    share.open();
    auto const exists = test::run(decide_put(std::string(kSong), {{}, "*"}, *share.device, *share.cache));
    ASSERT_TRUE(exists.answer);
    EXPECT_EQ(exists.answer->status, 412);
    auto const fresh =
        test::run(decide_put("/歌曲/内置存储/new.mp3", {{}, "*"}, *share.device, *share.cache));
    EXPECT_FALSE(fresh.answer);
    EXPECT_TRUE(fresh.room);
}

// HTTP asks a server that does not store part of a file to refuse a PUT that carries one.
TEST(Conditions, APutOfPartOfAFileStoresNothing)
{
    test::Share share;
    share.seed_library();
    share.open();
    for (auto const* url : {"/歌曲/内置存储/part.mp3", "/歌曲/SD卡/", "/歌单/旅行/"}) {
        SCOPED_TRACE(url);
        auto const before = everything(share);
        auto const refused = share.request_with("PUT", url, {.content_range = true}, std::string(1000, 'p'));
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(everything(share), before);
        auto const decided = test::run(decide_put(url, {.content_range = true}, *share.device, *share.cache));
        ASSERT_TRUE(decided.answer);
        EXPECT_EQ(decided.answer->status, 400);
    }
}

// HEAD answers from the record: a song the player cannot send is still answered, with the head
// a GET of a readable song gives.
TEST(Conditions, HeadAnswersFromTheRecordWithTheHeadOfGet)
{
    for (auto const* url :
         {"/歌曲/内置存储/a.mp3", "/歌曲/SD卡/b.mp3", "/歌单/旅行/a.mp3", "/歌曲/_全部歌曲/b.mp3"}) {
        SCOPED_TRACE(url);
        test::Share share;
        share.seed_library();
        share.open();
        auto const got = share.request("GET", url);
        ASSERT_EQ(got.status, 200);
        EXPECT_EQ(header(got, "Content-Length"), fmt::format("{}", got.body.size()));
        // a playlist's own file is read first
        share.player->wrong_magic(sim::Answer::ReadRecord, "SRIONOFL",
                                  std::string_view(url).starts_with("/歌单/") ? 2 : 1);
        auto const head = share.request("HEAD", url);
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.headers, got.headers);
        EXPECT_EQ(head.body, "");
        // the fault was left for the next read of the song
        EXPECT_EQ(share.request("GET", url).status, 500);
    }
}

}   // namespace
}   // namespace sablo::webdav
