/*
 * Checks how an update manifest is located, fetched, parsed and judged. Parsing is tested from
 * plain strings, while CheckForUpdate runs once with a counting fetch function and twice against a
 * local server, over TLS and over plain HTTP. A manifest that cannot be fetched or read comes back
 * with complete false, and ShouldWarnAboutUpdate relies on that flag as well as on the version
 * number.
 */
#include "tool/http/update_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback_server.h"
#include "test_pki.h"
#include "tool/http/http_client.h"

namespace ZorvWeb {
namespace {

// notice is the expected value of the ggurl member and cloud that of apick.
struct ManifestCase {
  std::string name;
  std::string body;
  std::int32_t code;
  std::string notice;
  std::string cloud;
  bool complete;
};

void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }

class ManifestParseTest : public ::testing::TestWithParam<ManifestCase> {};

// The order meant here is fixed: version code, ggurl, apick, wherever they stand in the text. The
// first one missing or of the wrong type ends the work, and the later ones keep their defaults
// even if they are valid. So NoGgurl keeps code 12 but leaves cloud empty although apick is
// present.
TEST_P(ManifestParseTest, StoresMembersInOrderUntilOneFails) {
  const auto& c = GetParam();
  UpdateManifest m = ParseUpdateManifest(c.body);
  EXPECT_EQ(m.LatestVersionCode, c.code);
  EXPECT_EQ(m.NoticeUrl, c.notice);
  EXPECT_EQ(m.CloudCkUrl, c.cloud);
  EXPECT_EQ(m.complete, c.complete);
}

// The code must be written as an integer: 12.0 fails just like 12.5 and the text "12". A value
// that fits 64 signed bits is cut to its low 32 bits, so 4294967308, which is 2^32 + 12, gives 12,
// while 18446744073709551615 is refused. Empty strings count as present. Truncated stores nothing,
// not even the code that stands before the cut, because the text as a whole is not valid JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestParseTest,
    ::testing::Values(
        ManifestCase{"Complete",
                     R"({"latestVersionCode":12,"ggurl":"https://n.test/gg","apick":"https://c.test/ck"})",
                     12, "https://n.test/gg", "https://c.test/ck", true},
        ManifestCase{"OtherOrderAndUnknownMembers",
                     R"({"apick":"a","x":[1,2],"ggurl":"公告","latestVersionCode":11,"y":null})", 11, "公告",
                     "a", true},
        ManifestCase{"EmptyStrings", R"({"latestVersionCode":0,"ggurl":"","apick":""})", 0, "", "", true},
        ManifestCase{"NoApick", R"({"latestVersionCode":12,"ggurl":"https://n.test/"})", 12,
                     "https://n.test/", "", false},
        ManifestCase{"NoGgurl", R"({"latestVersionCode":12,"apick":"a"})", 12, "", "", false},
        ManifestCase{"GgurlNotText", R"({"latestVersionCode":12,"ggurl":5,"apick":"a"})", 12, "", "", false},
        ManifestCase{"ApickNotText", R"({"latestVersionCode":12,"ggurl":"g","apick":null})", 12, "g", "",
                     false},
        ManifestCase{"CodeAsText", R"({"latestVersionCode":"12","ggurl":"g","apick":"a"})", 0, "", "", false},
        ManifestCase{"CodeAsFraction", R"({"latestVersionCode":12.5,"ggurl":"g","apick":"a"})", 0, "", "",
                     false},
        ManifestCase{"CodeAsWholeFraction", R"({"latestVersionCode":12.0,"ggurl":"g","apick":"a"})", 0, "",
                     "", false},
        ManifestCase{"CodeBeyondSigned64",
                     R"({"latestVersionCode":18446744073709551615,"ggurl":"g","apick":"a"})", 0, "", "",
                     false},
        ManifestCase{"CodeNegative", R"({"latestVersionCode":-3,"ggurl":"g","apick":"a"})", -3, "g", "a",
                     true},
        ManifestCase{"CodeKeptIn32Bits", R"({"latestVersionCode":4294967308,"ggurl":"g","apick":"a"})", 12,
                     "g", "a", true},
        ManifestCase{"RootArray", R"([{"latestVersionCode":12}])", 0, "", "", false},
        ManifestCase{"Empty", "", 0, "", "", false},
        ManifestCase{"Garbage", "<html>502</html>", 0, "", "", false},
        ManifestCase{"Truncated", R"({"latestVersionCode":12,"ggurl":"g")", 0, "", "", false}),
    [](const auto& info) { return info.param.name; });

// A warning takes both a complete manifest and a code strictly above the current one: against 11,
// code 12 warns and 11 does not, and neither does 12 with complete false.
TEST(ManifestWarningTest, OnlyACompleteNewerManifestWarns) {
  UpdateManifest newer{12, "g", "a", true};
  UpdateManifest same{11, "g", "a", true};
  UpdateManifest older{10, "g", "a", true};
  UpdateManifest newer_incomplete{12, "g", "", false};
  EXPECT_TRUE(ShouldWarnAboutUpdate(newer, 11));
  EXPECT_FALSE(ShouldWarnAboutUpdate(same, 11));
  EXPECT_FALSE(ShouldWarnAboutUpdate(older, 11));
  EXPECT_FALSE(ShouldWarnAboutUpdate(newer_incomplete, 11));
}

// A site without a scheme gets https, one with http keeps it, and a final slash is not doubled. An
// empty site gives an empty address instead of a bare path.
TEST(ManifestUrlTest, BuildsTheManifestAddressFromTheSite) {
  EXPECT_EQ(UpdateManifestUrl("https://site.test"), "https://site.test/up/vrelk.json");
  EXPECT_EQ(UpdateManifestUrl("https://site.test/"), "https://site.test/up/vrelk.json");
  EXPECT_EQ(UpdateManifestUrl("site.test"), "https://site.test/up/vrelk.json");
  EXPECT_EQ(UpdateManifestUrl("http://127.0.0.1:8080"), "http://127.0.0.1:8080/up/vrelk.json");
  EXPECT_EQ(UpdateManifestUrl(""), "");
}

TEST(CheckForUpdateTest, EmptySiteDoesNothing) {
  int calls = 0;
  // The stand-by answer is a valid manifest with code 12, so a fetch made by mistake would show in
  // the result as well as in the counter.
  UpdateManifest m = CheckForUpdate("", [&](const std::string&) {
    ++calls;
    return std::string(R"({"latestVersionCode":12,"ggurl":"g","apick":"a"})");
  });
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(m.complete);
  EXPECT_EQ(m.LatestVersionCode, 0);
}

TEST(CheckForUpdateTest, FetchesTheManifestFromTheSiteOverTls) {
  testing::TestPki pki;
  // Has to come before the check, since the server's certificate is issued by this test's own CA.
  SetHttpExtraCaFile(pki.ca_file());
  testing::LoopbackServer server(
      testing::ServerScript{
          testing::ServerMode::kReply,
          testing::PlainResponse(R"({"latestVersionCode":12,"ggurl":"https://n/","apick":"https://c/"})")},
      pki.Issue({"IP:127.0.0.1"}));
  UpdateManifest m = CheckForUpdate("https://127.0.0.1:" + std::to_string(server.port()));
  // Cleared before the assertions, because a failing ASSERT leaves the test at once and would skip
  // a later reset.
  SetHttpExtraCaFile("");
  EXPECT_TRUE(m.complete);
  EXPECT_EQ(m.LatestVersionCode, 12);
  EXPECT_EQ(m.NoticeUrl, "https://n/");
  EXPECT_EQ(m.CloudCkUrl, "https://c/");
  EXPECT_TRUE(ShouldWarnAboutUpdate(m, 11));
  ASSERT_EQ(server.requests().size(), 1u);
  // Only the request line is compared, as it shows that the manifest path was added to the site.
  EXPECT_TRUE(server.requests()[0].starts_with("GET /up/vrelk.json HTTP/1.1\r\n")) << server.requests()[0];
}

TEST(CheckForUpdateTest, AnErrorPageIsNoManifest) {
  testing::LoopbackServer server(testing::ServerScript{
      testing::ServerMode::kReply,
      testing::PlainResponse(R"({"latestVersionCode":99,"ggurl":"g","apick":"a"})", "404 Not Found")});
  UpdateManifest m = CheckForUpdate("http://127.0.0.1:" + std::to_string(server.port()));
  EXPECT_FALSE(m.complete);
  EXPECT_EQ(m.LatestVersionCode, 0);
}

}  // namespace
}  // namespace ZorvWeb
