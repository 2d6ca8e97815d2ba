/*
 * Compares the XML built for PROPFIND with fixed bytes and has expat confirm that it is well
 * formed. Entries are made by the two PropEntry constructors and turned into text either singly or
 * as a multistatus body. Dates, tags, escaping and the fields that differ between files and
 * folders are checked along the way.
 */
#include <expat.h>
#include <gmock/gmock.h>

#include <vector>

#include "sablo/webdav/prop_entry.hpp"

namespace sablo::webdav {
namespace {

// Time 0 written as an HTTP date; it stands in the golden text in place of the process's clock
// reading.
constexpr char const* kEpoch = "Thu, 01 Jan 1970 00:00:00 GMT";

// Parses the whole text with expat; empty when well-formed, else expat's complaint.
std::string xml_error(std::string const& xml)
{
    // With namespaces on, a prefix that was never declared is an error too, not just bad nesting.
    auto* parser = XML_ParserCreateNS(nullptr, ' ');
    // The final 1 marks the end of the document, so a text cut short fails as well.
    auto const status = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1);
    // The error code belongs to the parser and has to be read before the parser is freed.
    std::string error = status == XML_STATUS_OK ? "" : XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    return error;
}

// Changes the date of a copy and leaves the tag alone, so the golden bytes don't depend on when
// the test runs.
PropEntry at_epoch(PropEntry entry)
{
    entry.last_modified = kEpoch;
    return entry;
}

TEST(Multistatus, MatchesTheGoldenBytesAndIsWellFormed)
{
    auto const own = at_epoch(PropEntry::collection("/歌曲/", "歌曲"));
    std::vector<PropEntry> const children = {
        at_epoch(PropEntry::file("/歌曲/内置存储/R&B.mp3", "R&B.mp3", {12, 4096}))};
    // A folder has no length or type, which leaves two lines of bare indentation that are part of
    // the expected bytes. The & in the name is %26 in the href but &amp; in the display name. The
    // file's tag starts with the given 12 and 4096, and the three values not given show as 0.
    std::string const golden =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<D:multistatus xmlns:D=\"DAV:\">\n"
        "  <D:response>\n"
        "    <D:href>/%E6%AD%8C%E6%9B%B2/</D:href>\n"
        "    <D:propstat>\n"
        "      <D:prop>\n"
        "        <D:resourcetype><D:collection/></D:resourcetype>\n"
        "        <D:displayname>歌曲</D:displayname>\n"
        "        \n"
        "        \n"
        "        <D:getlastmodified>Thu, 01 Jan 1970 00:00:00 GMT</D:getlastmodified>\n"
        "        <D:getetag>\"dir-16979760967710904701\"</D:getetag>\n"
        "      </D:prop>\n"
        "      <D:status>HTTP/1.1 200 OK</D:status>\n"
        "    </D:propstat>\n"
        "  </D:response>\n"
        "  <D:response>\n"
        "    <D:href>/%E6%AD%8C%E6%9B%B2/%E5%86%85%E7%BD%AE%E5%AD%98%E5%82%A8/R%26B.mp3</D:href>\n"
        "    <D:propstat>\n"
        "      <D:prop>\n"
        "        <D:resourcetype></D:resourcetype>\n"
        "        <D:displayname>R&amp;B.mp3</D:displayname>\n"
        "        <D:getcontentlength>4096</D:getcontentlength>\n"
        "        <D:getcontenttype>audio/mpeg</D:getcontenttype>\n"
        "        <D:getlastmodified>Thu, 01 Jan 1970 00:00:00 GMT</D:getlastmodified>\n"
        "        <D:getetag>\"file-12-4096-0-0-0\"</D:getetag>\n"
        "      </D:prop>\n"
        "      <D:status>HTTP/1.1 200 OK</D:status>\n"
        "    </D:propstat>\n"
        "  </D:response>\n"
        "</D:multistatus>\n";
    auto const body = build_multistatus_xml(own, children, false);
    EXPECT_EQ(body, golden);
    EXPECT_EQ(xml_error(body), "");
    EXPECT_EQ(golden.find("<D:multistatus"), 39u);   // the two opening lines are 70 bytes

    // Depth 0: the own element alone, between the same opening and closing lines.
    auto const own_only = build_multistatus_xml(own, children, true);
    // The first response starts at byte 70, so a search from 80 finds the second one. What lies
    // before it is the opening and the folder's own element, and only the closing line has to be
    // added.
    EXPECT_EQ(own_only, golden.substr(0, golden.find("  <D:response>\n", 80)) + "</D:multistatus>\n");
}

TEST(Multistatus, RootHashAndTheDateBaseAreFixed)
{
    // The folder's tag is a constant here, so it has to come out the same in every run.
    EXPECT_EQ(PropEntry::collection("/", "/").etag, "\"dir-12638153115695167502\"");
    EXPECT_EQ(format_http_date(0), kEpoch);
    EXPECT_EQ(format_http_date(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
    // 2000 is a leap year although it is a century, because 400 divides it; a rule that stops at
    // 100 would give 1 March.
    EXPECT_EQ(format_http_date(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    EXPECT_EQ(format_http_date(4102444799), "Thu, 31 Dec 2099 23:59:59 GMT");
    // one clock reading serves the whole process
    EXPECT_EQ(PropEntry::file("/a", "a", {1, 1}).last_modified,
              PropEntry::collection("/b/", "b").last_modified);
    EXPECT_EQ(format_http_date(), PropEntry::collection("/c/", "c").last_modified);
}

// XML 1.0 forbids most control characters even when escaped, so they become U+FFFD in the display
// name, while a tab is allowed and stays.
TEST(Multistatus, ControlCharactersInNamesKeepTheXmlWellFormed)
{
    auto const own = PropEntry::collection("/歌单/", "歌单");
    // The literal is split after \x01 because b is a hex digit and would be read as part of the
    // escape. No split is needed after \x1f, since < is not one.
    std::vector<PropEntry> const children = {
        PropEntry::collection("/歌单/a\x01"
                              "b/",
                              "a\x01"
                              "b"),
        PropEntry::file("/歌曲/内置存储/x\x1f<y>\"'.mp3", "x\x1f<y>\"'.mp3", {2, 1}),
        PropEntry::file("/歌曲/内置存储/tab\t.mp3", "tab\t.mp3", {3, 1}),
    };
    auto const body = build_multistatus_xml(own, children, false);
    EXPECT_EQ(xml_error(body), "");
    EXPECT_THAT(body, ::testing::HasSubstr("<D:displayname>a\uFFFDb</D:displayname>"));
    EXPECT_THAT(body, ::testing::HasSubstr("<D:displayname>x\uFFFD&lt;y&gt;\"'.mp3</D:displayname>"));
    EXPECT_THAT(body, ::testing::HasSubstr("<D:displayname>tab\t.mp3</D:displayname>"));
    // The href keeps the true byte as %01, so the client's next request still names the real
    // folder.
    EXPECT_THAT(body, ::testing::HasSubstr("<D:href>/%E6%AD%8C%E5%8D%95/a%01b/</D:href>"));
}

TEST(PropEntry, FileAndFolderFieldsFollowTheirConstructors)
{
    // The five numbers appear in the tag in the order given. The second is also the content
    // length, and the third is the modification time behind last_modified.
    auto const file = PropEntry::file("/歌曲/SD卡/a b.mp3", "a b.mp3", {12, 4096, 1'700'000'000, 215, 3});
    EXPECT_EQ(file.etag, "\"file-12-4096-1700000000-215-3\"");
    EXPECT_EQ(file.last_modified, format_http_date(1'700'000'000));
    EXPECT_EQ(file.content_type, "audio/mpeg");
    EXPECT_EQ(file.content_length, 4096u);
    EXPECT_FALSE(file.is_collection);
    EXPECT_THAT(prop_entry_xml(file),
                ::testing::HasSubstr("<D:href>/%E6%AD%8C%E6%9B%B2/SD%E5%8D%A1/a%20b.mp3</D:href>"));
    // A folder's length is 0 in the entry, but the XML leaves the element out and doesn't report a
    // size of 0.
    auto const folder = PropEntry::collection("/歌单/", "歌单");
    EXPECT_TRUE(folder.is_collection);
    EXPECT_EQ(folder.content_length, 0u);
    EXPECT_EQ(folder.content_type, "");
    EXPECT_THAT(prop_entry_xml(folder), ::testing::Not(::testing::HasSubstr("getcontentlength")));
}

}   // namespace
}   // namespace sablo::webdav
