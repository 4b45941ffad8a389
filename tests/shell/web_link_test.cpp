/*
 * Runs is_web_link over a table of addresses: http and https links with a host pass, all else is
 * refused.
 */
#include "shell/web_link.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WebLink, OnlyAddressesOfTheWebGoToTheBrowser) {
  struct Case {
    const char* uri;
    bool web;
  };
  for (const auto& c : {
           Case{"https://example.com/docs?topic=unlock", true},
           Case{"http://example.com", true},
           Case{"HTTPS://EXAMPLE.COM/", true},
           Case{"https://", false},
           Case{"dorvalink://localhost/download", false},
           Case{"file:///etc/passwd", false},
           Case{"javascript:alert(1)", false},
           Case{"mailto:someone@example.com", false},
           Case{"httpx://example.com", false},
           Case{" https://example.com", false},
           Case{"", false},
       })
    EXPECT_EQ(dv::shell::is_web_link(c.uri), c.web) << c.uri;
}

}  // namespace
