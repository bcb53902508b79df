/*
 * Checks two independent helpers on tables of input and expected output: the classification of
 * addresses as navigable and as web addresses, and the repair of ill-formed UTF-8. Neither keeps
 * state, so the rows can be added or reordered freely.
 */
#include "automation/task_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/utf8_text.h"

namespace {

// No row is web without being navigable; the reverse occurs, as about:blank can be opened but is
// no web address.
struct AddressCase {
  std::string uri;
  bool navigable;
  bool web;
};

TEST(TaskAddress, TellsNavigableAndWebAddresses) {
  const std::vector<AddressCase> cases = {
      {"https://market.test/a?x=1#y", true, true},
      {"HTTPS://Market.test", true, true},
      {"http://127.0.0.1:8080/", true, true},
      {"http://[::1]/", true, true},
      {"https://user:pw@market.test/", true, true},
      {"https://market.test/商品 列表", true, true},  // the browser escapes these itself
      {"https://", false, false},
      {"https://:80/", false, false},
      {"http:///path", true, true},  // the browser reads "path" as the host
      {"", false, false},
      {"market.test/a", false, false},
      {"//market.test/a", false, false},
      {"1http://market.test", false, false},
      {"ht tp://market.test", false, false},
      {"about:blank", true, false},
      {"about:", false, false},
      {"file:///etc/passwd", true, false},
      {"javascript:alert(1)", true, false},
      {"chrome://settings", true, false},
      {"data:text/html,x", true, false},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(ZorvWeb::IsNavigableAddress(c.uri), c.navigable) << c.uri;
    EXPECT_EQ(ZorvWeb::IsWebAddress(c.uri), c.web) << c.uri;
  }
}

TEST(Utf8Text, ReplacesEachIllFormedPartOnce) {
  // A valid start that is cut short becomes one replacement, while bytes that cannot begin a valid
  // sequence are replaced one by one: F0 9F 98 gives one, F4 90 80 80 gives four. Some literals
  // are split because a following "a" or "b" would be read as part of the hex escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain 文字 \xF0\x9F\x98\x80", "plain 文字 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE4\xB8", "\xEF\xBF\xBD"},  // cut short: one replacement
      {"\xE4\xB8"
       "a",
       "\xEF\xBF\xBD"
       "a"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: two stray bytes
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ZorvWeb::ToValidUtf8(in), out);
}

}  // namespace
