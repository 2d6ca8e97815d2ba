/*
 * Pins how a request URL becomes a node of the share's tree and how names are decoded, with no
 * share or player involved. The node tests compare text: describe flattens the variant that
 * resolve_path returns, so one string in a table row covers both the kind of node and its fields.
 * The remaining tests cover the string functions on their own: which escapes survive normalizing,
 * which paths count as UTF-8, and what name a URL or a stored name yields.
 */
#include <gmock/gmock.h>

#include "sablo/webdav/dav_node.hpp"

namespace sablo::webdav {
namespace {

using ::testing::VariantWith;

// The visitor has one overload for each kind of node and no catch-all, so a kind added to DavNode
// without an overload here stops the build instead of passing unnoticed.
std::string describe(DavNode const& node)
{
    struct Visitor {
        std::string operator()(node::Root) const { return "Root"; }
        std::string operator()(node::SongsRoot) const { return "SongsRoot"; }
        std::string operator()(node::UnitFolder const& n) const
        {
            return "UnitFolder(" + std::to_string(n.mem_unit) + ")";
        }
        std::string operator()(node::AllSongsFolder) const { return "AllSongsFolder"; }
        std::string operator()(node::AllSongsSong const& n) const
        {
            return "AllSongsSong(" + n.file_name + ")";
        }
        std::string operator()(node::UnitSong const& n) const
        {
            return "UnitSong(" + n.file_name + "," + std::to_string(n.mem_unit) + ")";
        }
        std::string operator()(node::PlaylistsRoot) const { return "PlaylistsRoot"; }
        std::string operator()(node::PlaylistFolder const& n) const
        {
            return "PlaylistFolder(" + n.name + ")";
        }
        std::string operator()(node::PlaylistSong const& n) const
        {
            return "PlaylistSong(" + n.playlist + "," + n.file_name + ")";
        }
        std::string operator()(node::NotFound) const { return "NotFound"; }
    };
    return std::visit(Visitor{}, node);
}

TEST(ResolvePath, MapsEveryFormOfTheTree)
{
    struct Case {
        std::string url;
        std::string node;
    };
    // Empty segments are dropped, so repeated and trailing slashes change nothing, even after a
    // song. Names match by case: "SD卡" is a unit and "sd卡" is not. A ".." is never resolved:
    // between real slashes it is an unknown folder, and inside "a%2F..%2Fb.mp3" it is part of one
    // song's name.
    std::vector<Case> const cases = {
        {"", "Root"},
        {"/", "Root"},
        {"///", "Root"},
        {"/歌曲", "SongsRoot"},
        {"/歌曲/", "SongsRoot"},
        {"//歌曲//", "SongsRoot"},
        {"/%E6%AD%8C%E6%9B%B2/", "SongsRoot"},
        {"/%e6%ad%8c%e6%9b%b2", "SongsRoot"},
        {"/歌曲?x=1", "SongsRoot"},
        {"/歌单/", "PlaylistsRoot"},
        {"/歌曲/内置存储/", "UnitFolder(0)"},
        {"/歌曲/SD卡", "UnitFolder(1)"},
        {"/歌曲/sd卡", "NotFound"},
        {"/歌曲/_全部歌曲", "AllSongsFolder"},
        {"/歌曲/SD卡/a.mp3", "UnitSong(a.mp3,1)"},
        {"/歌曲/内置存储/a.mp3/", "UnitSong(a.mp3,0)"},
        {"/歌曲/内置存储/a/b.mp3", "NotFound"},
        {"/歌曲/_全部歌曲/a.mp3", "AllSongsSong(a.mp3)"},
        {"/歌曲/_全部歌曲/a/b.mp3", "NotFound"},
        {"/歌单/旅行", "PlaylistFolder(旅行)"},
        {"/歌单/旅行/a.mp3", "PlaylistSong(旅行,a.mp3)"},
        {"/歌单/a%2Fb", "PlaylistFolder(a/b)"},   // split before decoding: the slash is the name's
        {"/歌单/a%2fb/c%25d.mp3", "PlaylistSong(a/b,c%d.mp3)"},
        {"/歌曲/内置存储/a%2F..%2Fb.mp3", "UnitSong(a/../b.mp3,0)"},
        {"/歌曲/../歌单", "NotFound"},
        {"/music", "NotFound"},
        {"/歌单/a/b/c", "NotFound"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(describe(resolve_path(c.url)), c.node) << c.url;
}

// A name's own '%' and '/' stay escaped, whether the client escaped them or not, so the path
// splits where the client split it.
TEST(NormalizeUrl, DecodesOnlyWellFormedEscapesAndReadsLossyUtf8)
{
    struct Case {
        std::string url;
        std::string path;
    };
    // A '%' that starts no valid escape is itself escaped: in "%%41" the first becomes %25 and the
    // rest decodes to A, giving "%25A". The query is cut at '?', but '#' and '+' are ordinary
    // characters. Repeated slashes stay, unlike in resolve_path, which skips them.
    std::vector<Case> const cases = {
        {"/a%2", "/a%252"},     {"/a%zz", "/a%25zz"},
        {"/a+b", "/a+b"},       {"%41%42", "AB"},
        {"%%41", "%25A"},       {"/%FF", "/\uFFFD"},
        {"/a?b%41", "/a"},      {"/a#b", "/a#b"},
        {"/x%20y/", "/x y/"},   {"", ""},
        {"/a%2Fb/", "/a%2Fb/"}, {"/a%2fb%25", "/a%2Fb%25"},
        {"//a///b", "//a///b"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(normalize_url(c.url), c.path) << c.url;
}

// A name whose escapes stand for bytes that are not UTF-8 is told apart before it is read.
TEST(PathDecodes, OnlyWhenEverySegmentIsUtf8)
{
    // These pass because a malformed escape such as %zz is plain text and the query is not looked
    // at, so the %E9 after '?' does no harm.
    for (auto const* url : {"/", "/歌曲/内置存储/caf%C3%A9.mp3", "/a%zz/%E6%AD%8C", "/a?x=%E9", "/%2E%2E"})
        EXPECT_TRUE(path_decodes(url)) << url;
    // Each fails differently: a lead byte without its followers, a byte UTF-8 never uses, a
    // sequence cut short, an overlong form of '/', and an encoded surrogate.
    for (auto const* url : {"/歌曲/内置存储/caf%E9.mp3", "/%FF/a", "/a/%E6%AD", "/%C0%AF", "/%ED%A0%80"})
        EXPECT_FALSE(path_decodes(url)) << url;
}

TEST(ExtractFilename, TakesTheLastSegmentOfTheDecodedPath)
{
    // The segment is picked before it is decoded, so "AC%2FDC" yields "AC/DC" and not "DC". A
    // trailing slash is ignored, which makes a folder's URL yield the folder's name, and a path
    // without segments yields an empty string.
    EXPECT_EQ(extract_filename_from_url("/歌曲/内置存储/a.mp3?x=1"), "a.mp3");
    EXPECT_EQ(extract_filename_from_url("/歌单/旅行/"), "旅行");
    EXPECT_EQ(extract_filename_from_url("/歌曲/内置存储/"), "内置存储");
    EXPECT_EQ(extract_filename_from_url("/a%20b.mp3"), "a b.mp3");
    EXPECT_EQ(extract_filename_from_url("/歌单/AC%2FDC/"), "AC/DC");
    EXPECT_EQ(extract_filename_from_url("/歌曲/内置存储/100%25.mp3"), "100%.mp3");
    EXPECT_EQ(extract_filename_from_url("/"), "");
    EXPECT_EQ(extract_filename_from_url(""), "");
}

// Only the exact three characters "D:\" at the start are removed, and only once: "D:\D:\a.mp3"
// keeps its second prefix as part of the name. A lower-case drive, a forward slash or a bare "D:"
// leaves the name as it is.
TEST(RioNameToFilename, RemovesOneUpperCaseDrivePrefix)
{
    EXPECT_EQ(rio_name_to_filename("D:\\a.mp3"), "a.mp3");
    EXPECT_EQ(rio_name_to_filename("D:\\"), "");
    EXPECT_EQ(rio_name_to_filename("d:\\a.mp3"), "d:\\a.mp3");
    EXPECT_EQ(rio_name_to_filename("D:/a.mp3"), "D:/a.mp3");
    EXPECT_EQ(rio_name_to_filename("a.mp3"), "a.mp3");
    EXPECT_EQ(rio_name_to_filename("D:\\D:\\a.mp3"), "D:\\a.mp3");
    EXPECT_EQ(rio_name_to_filename("D:"), "D:");
}

}   // namespace
}   // namespace sablo::webdav
