// The pure pieces of the Chromium backend: pipe framing, result mapping, cookies, clearing
// kinds, argument handling. No browser runs here.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "platform/browser_environment.h"
#include "platform/chromium/cdp_framing.h"
#include "platform/chromium/cdp_mapping.h"
#include "platform/chromium/chromium_config.h"

using namespace ZorvWeb::platform;
using namespace ZorvWeb::platform::chromium;
namespace json = boost::json;

namespace {

TEST(CdpFraming, SplitsOnNulAcrossArbitraryChunksAndKeepsTheRest) {
  CdpFrameSplitter s;
  std::string stream = FrameMessage(R"({"id":1})") + FrameMessage(R"({"a":"中"})") + R"({"id":)";
  std::vector<std::string> got;
  for (std::size_t i = 0; i < stream.size(); i += 3) {
    for (auto& m : s.Feed(std::string_view(stream).substr(i, 3))) got.push_back(m);
  }
  EXPECT_EQ(got, (std::vector<std::string>{R"({"id":1})", R"({"a":"中"})"}));
  EXPECT_EQ(s.Pending(), 6u);
  EXPECT_EQ(s.Feed(std::string_view("2}\0", 3)), std::vector<std::string>{R"({"id":2})"});
  EXPECT_EQ(s.Feed(std::string_view("\0", 1)), std::vector<std::string>{""});
}

struct EvalCase {
  const char* answer;
  const char* json;
};

class EvaluateMapping : public ::testing::TestWithParam<EvalCase> {};

TEST_P(EvaluateMapping, GivesJsonTextOrNull) {
  auto answer = json::parse(GetParam().answer).as_object();
  EXPECT_EQ(MapEvaluateResult(answer), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EvaluateMapping,
    ::testing::Values(
        EvalCase{R"({"result":{"type":"object","value":{"a":1,"b":[1.5,"x"]}}})", R"({"a":1,"b":[1.5,"x"]})"},
        EvalCase{R"({"result":{"type":"string","value":"a\"b"}})", R"("a\"b")"},
        EvalCase{R"({"result":{"type":"number","value":42}})", "42"},
        EvalCase{R"({"result":{"type":"undefined"}})", "null"},
        EvalCase{R"({"result":{"type":"number","unserializableValue":"NaN"}})", "null"},
        EvalCase{R"({"result":{"type":"object","subtype":"error"},"exceptionDetails":{"text":"x"}})", "null"},
        EvalCase{R"({"result":{"type":"object","subtype":"null","value":null}})", "null"},
        EvalCase{R"({"result":{"type":"boolean","value":false}})", "false"}, EvalCase{R"({})", "null"}));

TEST(JavaScriptNumber, MatchesNumberToString) {
  struct {
    double v;
    const char* text;
  } cases[] = {{1.5, "1.5"},
               {0, "0"},
               {-0.0, "0"},
               {42, "42"},
               {-3.25, "-3.25"},
               {1e21, "1e+21"},
               {1e20, "100000000000000000000"},
               {0.000001, "0.000001"},
               {1e-7, "1e-7"},
               {123456789.125, "123456789.125"},
               {0.1 + 0.2, "0.30000000000000004"},
               {1.7976931348623157e308, "1.7976931348623157e+308"}};
  for (const auto& c : cases) EXPECT_EQ(JavaScriptNumber(c.v), c.text) << c.v;
  EXPECT_EQ(SerializeLikeJavaScript(json::parse(R"({"s":"\u0001\n","n":[2.0,1e-7]})")),
            R"({"s":"\u0001\n","n":[2,1e-7]})");
}

TEST(CookieMapping, HostOnlyCookiesGoByAddressAndDomainCookiesByDomain) {
  Cookie host{"n", "v\"q", "shop.example", "", 1.9e9, true, true, CookieSameSite::Lax};
  auto p = CookieToCdp(host);
  EXPECT_EQ(p.at("url").as_string(), "https://shop.example/");
  EXPECT_FALSE(p.contains("domain"));
  EXPECT_EQ(p.at("path").as_string(), "/");
  EXPECT_EQ(p.at("sameSite").as_string(), "Lax");
  EXPECT_EQ(p.at("expires").as_double(), 1.9e9);
  Cookie domain{"n", "v", ".example", "/a", -1};
  auto d = CookieToCdp(domain);
  EXPECT_EQ(d.at("domain").as_string(), ".example");
  EXPECT_FALSE(d.contains("expires")) << "a session cookie has no expiry";
  auto back = CookieFromCdp(json::parse(R"({"name":"n","value":"v","domain":".example","path":"/a",
      "expires":-1,"session":true,"httpOnly":true,"secure":false,"sameSite":"Strict"})")
                                .as_object());
  EXPECT_TRUE(back.IsSession());
  EXPECT_TRUE(back.http_only);
  EXPECT_EQ(back.same_site, CookieSameSite::Strict);
}

TEST(ClearingKinds, MapToStorageTypesCookiesAndCache) {
  EXPECT_EQ(StorageTypesFor(33055),
            "file_systems,indexeddb,local_storage,websql,cache_storage,service_workers");
  EXPECT_FALSE(KindsClearCookies(33055));
  EXPECT_TRUE(KindsClearDiskCache(33055));
  EXPECT_EQ(StorageTypesFor(kDataAllSite),
            "file_systems,indexeddb,local_storage,websql,cache_storage,service_workers");
  EXPECT_TRUE(KindsClearCookies(kDataAllSite));
  EXPECT_FALSE(KindsClearDiskCache(kDataAllSite));
  EXPECT_EQ(StorageTypesFor(kDataCookies), "");
  EXPECT_EQ(StorageTypesFor(kDataLocalStorage), "local_storage");
  EXPECT_TRUE(KindsClearDiskCache(kDataAllProfile));
}

TEST(Origins, OnlyHttpAddressesHaveOne) {
  EXPECT_EQ(OriginOf("http://127.0.0.1:8080/a?b"), "http://127.0.0.1:8080");
  EXPECT_EQ(OriginOf("https://shop.example/"), "https://shop.example");
  EXPECT_EQ(OriginOf("about:blank"), "");
  EXPECT_EQ(OriginOf("data:text/html,x"), "");
}

TEST(Base64, DecodesFramesAndEncodesPages) {
  EXPECT_EQ(DecodeBase64("aGk="), (std::vector<std::uint8_t>{'h', 'i'}));
  EXPECT_EQ(DecodeBase64("aGk"), std::vector<std::uint8_t>{});
  EXPECT_EQ(DataUrlForHtml("<b>"), "data:text/html;charset=utf-8;base64,PGI+");
}

TEST(Arguments, SplitLikeAShellWithoutExpanding) {
  auto r = SplitArguments(
      R"( --a=1 --host-resolver-rules="MAP * ~NOTFOUND, EXCLUDE 127.0.0.1" 'x y' z\ w $HOME )");
  ASSERT_TRUE(r);
  EXPECT_EQ(r.Value(),
            (std::vector<std::string>{"--a=1", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                                      "x y", "z w", "$HOME"}));
  EXPECT_FALSE(SplitArguments("--a=\"open"));
  EXPECT_TRUE(SplitArguments("").Value().empty());
}

TEST(Arguments, LaunchVectorHasTheQuietFlagsThePipeAndNoDebuggingPort) {
  ChromiumConfig config;
  config.extra_arguments = {"--remote-debugging-port=9222", "--x"};
  EnvironmentOptions options;
  options.user_data_folder = "/tmp/p 1";
  options.additional_browser_arguments = " --disable-gpu --lang=de --user-data-dir=/elsewhere";
  options.browser_extensions_enabled = true;
  auto argv = BuildChromiumArgv(config, options, {true, false});
  ASSERT_TRUE(argv);
  const auto& a = argv.Value();
  auto has = [&](const std::string& s) { return std::find(a.begin(), a.end(), s) != a.end(); };
  EXPECT_EQ(a.front(), "chromium");
  for (const auto& q : QuietFlags()) EXPECT_TRUE(has(q)) << q;
  EXPECT_TRUE(has("--no-sandbox"));
  EXPECT_TRUE(has("--headless"));
  EXPECT_TRUE(has("--user-data-dir=/tmp/p 1"));
  EXPECT_TRUE(has("--remote-debugging-pipe"));
  EXPECT_TRUE(has("--enable-unsafe-extension-debugging"));
  EXPECT_TRUE(has("--lang=de"));
  EXPECT_TRUE(has("--x"));
  EXPECT_FALSE(has("--remote-debugging-port=9222"));
  EXPECT_FALSE(has("--user-data-dir=/elsewhere"));
  EXPECT_EQ(a.back(), "about:blank");

  auto user = BuildChromiumArgv(config, options, {false, true});
  ASSERT_TRUE(user);
  auto& u = user.Value();
  EXPECT_EQ(std::find(u.begin(), u.end(), "--no-sandbox"), u.end())
      << "the sandbox stays on for a normal user";
  EXPECT_EQ(std::find(u.begin(), u.end(), "--headless"), u.end()) << "a display shows the browser";
}

}  // namespace
