#include "platform/navigation_address.h"

#include <gtest/gtest.h>

using ZorvWeb::platform::CheckNavigationAddress;

namespace {

struct Case {
  const char* address;
  bool ok;
  const char* sent;  // what reaches the browser when ok
};

class NavigationAddress : public ::testing::TestWithParam<Case> {};

TEST_P(NavigationAddress, AcceptsAbsoluteAddressesAndRefusesTheRest) {
  const Case& c = GetParam();
  auto r = CheckNavigationAddress(c.address);
  ASSERT_EQ(r.Ok(), c.ok) << c.address << ": " << r.ErrorText();
  if (c.ok) {
    EXPECT_EQ(r.Value(), c.sent);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NavigationAddress,
    ::testing::Values(Case{"https://www.example.com/a?b=1#c", true, "https://www.example.com/a?b=1#c"},
                      Case{"http://127.0.0.1:8080/", true, "http://127.0.0.1:8080/"},
                      Case{"about:blank", true, "about:blank"},
                      Case{"data:text/html,<b>x</b>", true, "data:text/html,%3Cb%3Ex%3C/b%3E"},
                      Case{"https://example.com/a b", true, "https://example.com/a%20b"},
                      Case{"https://example.com/\xE4\xB8\xAD", true, "https://example.com/%E4%B8%AD"},
                      Case{"", false, ""}, Case{"www.example.com", false, ""},
                      Case{"/relative/path", false, ""}, Case{"https://", false, ""},
                      Case{"http:/nohost", false, ""}, Case{"https://exa mple.com\n/", false, ""},
                      Case{"1http://x", false, ""}, Case{"(address)", false, ""}));

}  // namespace
