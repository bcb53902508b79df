/*
 * Checks how ParseHttpUrl splits an address into scheme, host, port and target, or refuses it. A
 * table fixes the expected parts for chosen inputs, a second test compares the parser with a
 * regular expression on awkward ones, and a third feeds it an address of over a million
 * characters. Ports are compared as text, and a missing port or target is expected to be filled
 * with a default.
 */
#include "tool/http/http_url.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace ZorvWeb {
namespace {

// A refused address needs only url and false; the four expected parts then stay empty and are not
// compared.
struct UrlCase {
  std::string url;
  bool matches;
  std::string scheme = {}, host = {}, port = {}, target = {};
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.url); }

class HttpUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(HttpUrlTest, SplitsAsTheRuleSays) {
  const auto& c = GetParam();
  auto parsed = ParseHttpUrl(c.url);
  ASSERT_EQ(parsed.has_value(), c.matches) << c.url;
  if (!parsed) return;
  EXPECT_EQ(parsed->scheme, c.scheme);
  EXPECT_EQ(parsed->host, c.host);
  EXPECT_EQ(parsed->port, c.port);
  EXPECT_EQ(parsed->target, c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpUrlTest,
    ::testing::Values(UrlCase{"http://h:8080/x?y=1", true, "http", "h", "8080", "/x?y=1"},
                      UrlCase{"https://example.test", true, "https", "example.test", "443", "/"},
                      UrlCase{"http://example.test", true, "http", "example.test", "80", "/"},
                      UrlCase{"https://example.test/a/b?key=1&x=%20", true, "https", "example.test", "443",
                              "/a/b?key=1&x=%20"},
                      UrlCase{"http://h?q=1", true, "http", "h?q=1", "80", "/"},
                      UrlCase{"http://h:", true, "http", "h", "80", ":"},
                      UrlCase{"http://h:abc/x", true, "http", "h", "80", ":abc/x"},
                      UrlCase{"http://h:12ab", true, "http", "h", "12", "ab"}, UrlCase{"HTTP://h/", false},
                      UrlCase{"Https://h/", false}, UrlCase{"ftp://h/", false}, UrlCase{"http:/h/", false},
                      UrlCase{"http:///x", false}, UrlCase{"http://:80/", false}, UrlCase{"", false},
                      UrlCase{" http://h/", false}, UrlCase{"http://h/a\nb", false},
                      UrlCase{"http://h/a\r", false}));

// The hand-written matcher must agree with the regular expression it replaces.
TEST(HttpUrlRegexTest, AgreesWithTheRegularExpression) {
  // The dot does not match a line break but [^/:] does, so a newline is accepted in the host and
  // refused in the target.
  const std::regex rule("^(http|https)://([^/:]+)(?::(\\d+))?(.*)$", std::regex::ECMAScript);
  // The bracketed address is cut at its first colon, giving the host [ and the target ::1]:8/ with
  // no port. The twenty-digit port matches as well, since digits are not checked for range.
  const char* urls[] = {"http://a",
                        "https://a:1",
                        "https://a:1/",
                        "http://a:/",
                        "http://a::1",
                        "http://a:1:2",
                        "http://a/b:c",
                        "http://a\tb/c",
                        "http://a\nb/c",
                        "http://a/\n",
                        "https:/a",
                        "httpss://a",
                        "http://a:99999999999999999999/x",
                        "https://[::1]:8/",
                        "http://a:0",
                        "http://a#frag",
                        "http://a/ b"};
  // Each url is a named copy because m keeps iterators into the string it matched.
  for (const std::string url : urls) {
    std::smatch m;
    bool expected = std::regex_match(url, m, rule);
    auto parsed = ParseHttpUrl(url);
    ASSERT_EQ(parsed.has_value(), expected) << url;
    if (!expected) continue;
    EXPECT_EQ(parsed->scheme, m[1].str()) << url;
    EXPECT_EQ(parsed->host, m[2].str()) << url;
    // Without a port in the address the expression yields nothing to compare; the defaults 80 and
    // 443 are covered by the table above.
    if (m[3].matched) {
      EXPECT_EQ(parsed->port, m[3].str()) << url;
    }
    EXPECT_EQ(parsed->target, m[4].length() ? m[4].str() : "/") << url;
  }
}

// A matcher that recurses for each character could run out of stack on input of this length.
TEST(HttpUrlRegexTest, LongAddressesDoNotExhaustTheStack) {
  std::string url = "https://h/?key=" + std::string(1 << 20, 'k');
  auto parsed = ParseHttpUrl(url);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->target.size(), url.size() - 9);
}

}  // namespace
}  // namespace ZorvWeb
