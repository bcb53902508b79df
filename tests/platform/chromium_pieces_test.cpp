// The pure pieces of the Chromium backend: pipe framing, result mapping, cookies, clearing
// kinds, argument handling. No browser runs here.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <optional>

#include "platform/browser_environment.h"
#include "platform/chromium/cdp_framing.h"
#include "platform/chromium/cdp_mapping.h"
#include "platform/chromium/chromium_config.h"
#include "platform/chromium/chromium_version.h"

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

TEST(CdpFraming, AScanFindsTheTopLevelMembersOfAMessageThatDoesNotParse) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> id;
    std::optional<std::string> session;
    bool has_method;
  } cases[] = {
      {R"({"id":7,"result":{"value":"\ud800"}})", 7, std::nullopt, false},
      // Members of nested values do not count, whatever their strings hold.
      {R"({"result":{"id":1,"s":"\"}{,\"id\":2"},"sessionId":"AB12","id":  42 )", 42, "AB12", false},
      {std::string(R"({"id":3,"result":)") + std::string(2000, '[') + "1" + std::string(2000, ']') + "}", 3,
       std::nullopt, false},
      {R"( {"method":"Runtime.consoleAPICalled","params":{"id":5},"sessionId":"S9"})", std::nullopt, "S9",
       true},
      {R"({"result":{"value":1},"id")", std::nullopt, std::nullopt, false},
      {R"({"id":"x"})", std::nullopt, std::nullopt, false},
      {R"([{"id":1}])", std::nullopt, std::nullopt, false},
      {"", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto e = ScanEnvelope(c.text);
    EXPECT_EQ(e.id, c.id) << c.text.substr(0, 80);
    EXPECT_EQ(e.session, c.session) << c.text.substr(0, 80);
    EXPECT_EQ(e.has_method, c.has_method) << c.text.substr(0, 80);
  }
}

TEST(CdpFraming, MessagesParseAsDeepAsTheBrowserWritesThem) {
  auto nested = [](std::size_t depth) {
    return R"({"id":1,"result":{"result":{"value":)" + std::string(depth, '[') + std::string(depth, ']') +
           "}}}";
  };
  boost::system::error_code ec;
  json::parse(nested(300), ec, {}, CdpParseOptions());
  EXPECT_FALSE(ec) << ec.message();
  json::parse(nested(kCdpMaxDepth), ec, {}, CdpParseOptions());
  EXPECT_TRUE(ec) << "past the bound a message is unreadable";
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

// What the browser reported for window.open, links and forms (measured in Chromium 156).
TEST(WindowFeatures, TellAPopUpFromATabAndWhetherItKeepsItsOpener) {
  struct Case {
    const char* what;
    const char* features;
    bool popup;
    bool can_reach_opener;
    int width;
    int height;
  };
  const Case cases[] = {
      {"window.open(url)", R"(["menubar","toolbar","status","scrollbars","resizable"])", false, true, 0, 0},
      {"a link, target=_blank",
       R"(["menubar","toolbar","status","scrollbars","resizable","noopener"])", false, false, 0, 0},
      {"a sized pop-up", R"(["width=400","height=500","resizable"])", true, true, 400, 500},
      {"a sized pop-up without its opener", R"(["width=400","height=500","resizable","noopener"])", true, false,
       400, 500},
      {"popup=1", R"(["resizable"])", true, true, 0, 0},
      {"noreferrer", R"(["resizable","noreferrer"])", true, false, 0, 0},
      {"a size that is no number", R"(["width=4x","height=-3","resizable",7])", true, true, 0, 0},
  };
  for (const auto& c : cases) {
    NewWindowRequestedArgs args;
    ReadWindowFeatures(json::parse(c.features).as_array(), args);
    EXPECT_EQ(args.popup, c.popup) << c.what;
    EXPECT_EQ(args.can_reach_opener, c.can_reach_opener) << c.what;
    EXPECT_EQ(args.width, c.width) << c.what;
    EXPECT_EQ(args.height, c.height) << c.what;
  }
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

TEST(Arguments, IncognitoMakesAPrivateProfileAndStaysOffTheCommandLine) {
  struct Case {
    const char* arguments;
    bool in_private_option;
    bool in_private;
  } cases[] = {
      {"--incognito", false, true},
      {"--lang=de  --incognito\t--disable-gpu", false, true},
      {"'--incognito'", false, true},
      {"\"--incognito\"", false, true},
      {"--lang=de", true, true},
      {"--lang=de", false, false},
      {"--incognito-x --no-incognito", false, false},
      {"--proxy-server=http://127.0.0.1:9402/--incognito", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EnvironmentOptions options;
    options.user_data_folder = "/tmp/p";
    options.additional_browser_arguments = c.arguments;
    options.in_private = c.in_private_option;
    EXPECT_EQ(InPrivate(options), c.in_private) << c.arguments;
    auto argv = BuildChromiumArgv(ChromiumConfig{}, options, {false, false, {}});
    ASSERT_TRUE(argv) << c.arguments;
    EXPECT_EQ(std::count(argv.Value().begin(), argv.Value().end(), "--incognito"), 0) << c.arguments;
  }
}

TEST(Arguments, LaunchVectorHasTheQuietFlagsThePipeAndNoDebuggingPort) {
  ChromiumConfig config;
  config.extra_arguments = {"--remote-debugging-port=9222", "--x"};
  EnvironmentOptions options;
  options.user_data_folder = "/tmp/p 1";
  options.additional_browser_arguments = " --disable-gpu --lang=de --user-data-dir=/elsewhere";
  options.browser_extensions_enabled = true;
  auto argv = BuildChromiumArgv(config, options, {true, false, {}});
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

  auto user = BuildChromiumArgv(config, options, {false, true, {}});
  ASSERT_TRUE(user);
  auto& u = user.Value();
  EXPECT_EQ(std::find(u.begin(), u.end(), "--no-sandbox"), u.end())
      << "the sandbox stays on for a normal user";
  EXPECT_EQ(std::find(u.begin(), u.end(), "--headless"), u.end()) << "a display shows the browser";
}

TEST(Arguments, EveryLaunchLooksLikeADesktopBrowser) {
  struct Case {
    const char* name;
    std::string arguments;
    bool dark;
    bool display;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"default",
       "",
       false,
       false,
       {"--disable-blink-features=AutomationControlled",
        "--user-agent=Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/156.0.0.0 Safari/537.36",
        "--screen-info={0,0 1920x1080 workAreaBottom=40}"},
       {"--force-dark-mode"}},
      {"dark desktop with a display", "", true, true, {"--force-dark-mode"}, {"--screen-info={0,0 1920x1080 workAreaBottom=40}"}},
      {"the profile's blink features keep theirs",
       "--disable-blink-features=Foo",
       false,
       false,
       {"--disable-blink-features=Foo,AutomationControlled"},
       {"--disable-blink-features=AutomationControlled", "--disable-blink-features=Foo"}},
      {"a window larger than the work area is cut to fit it",
       "--window-size=3000,1080 --window-size=1280,1080",
       false,
       false,
       {"--window-size=3000,1080", "--window-size=1280,1000"},
       {"--window-size=1280,1080"}},
      {"a window that fits stays", "--window-size=1280,720", false, false, {"--window-size=1280,720"}, {}},
      {"the profile's agent and screen win",
       "--user-agent=Mine '--screen-info={0,0 800x600}'",
       false,
       false,
       {"--user-agent=Mine", "--screen-info={0,0 800x600}"},
       {"--screen-info={0,0 1920x1080 workAreaBottom=40}"}},
  };
  for (const auto& c : cases) {
    EnvironmentOptions options;
    options.user_data_folder = "/tmp/p";
    options.additional_browser_arguments = c.arguments;
    options.color_scheme = c.dark ? ColorScheme::Dark : ColorScheme::Light;
    auto argv = BuildChromiumArgv(ChromiumConfig{}, options, {false, c.display, "156.0.8078.149"});
    ASSERT_TRUE(argv) << c.name;
    const auto& a = argv.Value();
    for (const auto& p : c.present) EXPECT_EQ(std::count(a.begin(), a.end(), p), 1) << c.name << ": " << p;
    for (const auto& p : c.absent) EXPECT_EQ(std::count(a.begin(), a.end(), p), 0) << c.name << ": " << p;
    int agents = 0;
    for (const auto& arg : a) agents += arg.rfind("--user-agent=", 0) == 0;
    EXPECT_EQ(agents, 1) << c.name;
  }
  EnvironmentOptions own;
  own.user_data_folder = "/tmp/p";
  own.user_agent = "Agent/1";
  own.screen_width = 1366;
  own.screen_height = 768;
  own.taskbar_height = 30;
  auto argv = BuildChromiumArgv(ChromiumConfig{}, own, {false, false, "156.0.8078.149"});
  ASSERT_TRUE(argv);
  const auto& a = argv.Value();
  EXPECT_EQ(std::count(a.begin(), a.end(), "--user-agent=Agent/1"), 1);
  EXPECT_EQ(std::count(a.begin(), a.end(), "--screen-info={0,0 1366x768 workAreaBottom=30}"), 1);
}

TEST(BrowserVersion, IsReadFromWhatTheBrowserSays) {
  struct Case {
    const char* text;
    const char* version;
  } cases[] = {
      {"Chromium 156.0.8078.149 built on Debian GNU/Linux 12 (bookworm)\n", "156.0.8078.149"},
      {"Google Chrome 131.0.6778.85 \n", "131.0.6778.85"},
      {"Chromium 12.1 built on 2024.01.02.3", "2024.01.02.3"},
      {"no version here", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBrowserVersion(c.text), c.version) << c.text;
}

TEST(BrowserVersion, TheDesktopOverrideCarriesTheClientHintsOfTheVersion) {
  EXPECT_EQ(DesktopUserAgent(""), "");
  auto o = DesktopUserAgentOverride("156.0.8078.149");
  EXPECT_EQ(o.at("userAgent").as_string(),
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36");
  const auto& m = o.at("userAgentMetadata").as_object();
  // What Chromium 156 itself reports (measured in a page of the browser without overrides).
  EXPECT_EQ(boost::json::serialize(m.at("brands")),
            R"([{"brand":"Not:A-Brand","version":"8"},{"brand":"Chromium","version":"156"}])");
  EXPECT_EQ(boost::json::serialize(m.at("fullVersionList")),
            R"([{"brand":"Not:A-Brand","version":"8.0.0.0"},{"brand":"Chromium","version":"156.0.8078.149"}])");
  EXPECT_EQ(m.at("platform").as_string(), "Linux");
  EXPECT_FALSE(m.at("mobile").as_bool());
  EXPECT_EQ(DesktopUserAgentOverride("156.0.8078.149", "Agent/1").at("userAgent").as_string(), "Agent/1");
}

}  // namespace
