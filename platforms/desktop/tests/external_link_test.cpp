/*
 * Checks that is_web_link accepts http and https addresses, also in capitals, and refuses other
 * schemes.
 */
#include "external_link.hpp"

#include <gtest/gtest.h>

namespace sablo::desktop {
namespace {

TEST(ExternalLink, OnlyWebAddressesLeaveForTheBrowser)
{
    for (auto const* link : {"https://github.com/", "http://example.com/a?b#c", "HTTPS://EXAMPLE.COM/"})
        EXPECT_TRUE(is_web_link(QUrl(QString::fromUtf8(link)))) << link;
    for (auto const* link :
         {"sablo://localhost/index.html", "file:///etc/passwd", "javascript:alert(1)", "data:text/html,hi",
          "mailto:a@b.c", "https:///nohost", "ftp://example.com/", ""})
        EXPECT_FALSE(is_web_link(QUrl(QString::fromUtf8(link)))) << link;
}

}   // namespace
}   // namespace sablo::desktop
