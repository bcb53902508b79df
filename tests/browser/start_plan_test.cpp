// The browser start as data: arguments, forwarder, emulation calls, placeholders and the
// page-script choice.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "browser/start_plan.h"
#include "tool/tool.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using namespace ZorvWeb::browser;
namespace json = boost::json;

namespace {

DlistHstringPtr Choice(std::int32_t index, std::string name = {}, std::string name2 = {}, std::string index2 = {}) {
  auto c = std::make_shared<DlistHstring>();
  c->Index(index);
  c->Name(std::move(name));
  c->Name2(std::move(name2));
  c->Index2(std::move(index2));
  return c;
}

class StartPlanTest : public ZorvWeb::testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    mytool.mdWiewMode->Width(390);
    mytool.mdWiewMode->Height(844);
    profile = std::make_shared<EdgeControlModel>();
    profile->Url("https://www.market.test/im");
    profile->Ua("UA/1.0");
    scripts.extra = "EXTRA";
    scripts.fingerprint = "FP";
    scripts.page_monitor = "var id='myname1';MONITOR";
    scripts.ws_hook = "WSHOOK";
    scripts.page_helper = "var a=ISZTLTS,b=ISZTFHS,i=vrelk_INDEX;";
    scripts.xhr_hook = "XHRHOOK";
    scripts.script_set = "SETJS";
    facts.index = 2;
    facts.market_domain = "market.test";
    facts.backoffice_domain = "backoffice.test";
    facts.has_display = true;
  }
  StartPlan Plan() { return MakeStartPlan(*profile, scripts, facts); }

  EdgeControlModelPtr profile;
  StartScripts scripts;
  StartFacts facts;
};

}  // namespace

TEST_F(StartPlanTest, AllSwitchesOffStartsBare) {
  const auto plan = Plan();
  EXPECT_EQ(plan.arguments, "");
  EXPECT_FALSE(plan.forwarder);
  EXPECT_TRUE(plan.devtools_calls.empty());
  EXPECT_TRUE(plan.document_scripts.empty());
  EXPECT_FALSE(plan.load_profile_extensions);
  EXPECT_FALSE(plan.ua_extension);
  EXPECT_FALSE(plan.user_agent);
  EXPECT_EQ(plan.url, "https://www.market.test/im");
  EXPECT_TRUE(plan.handle_new_windows);
}

TEST_F(StartPlanTest, ArgumentsComeInTheirOrder) {
  profile->IsGpu(true);
  profile->IsWh(true);
  profile->IsDev(true);
  profile->IsLang(true);
  profile->Yy(Choice(3, "de"));
  auto plan = Plan();
  EXPECT_EQ(plan.arguments, " --disable-gpu --incognito --auto-open-devtools-for-tabs --lang=de");
  EXPECT_TRUE(plan.in_private);
  EXPECT_EQ(plan.language, "de");
  // Without a display the developer tools stay shut.
  facts.has_display = false;
  plan = Plan();
  EXPECT_EQ(plan.arguments, " --disable-gpu --incognito --lang=de");
}

TEST_F(StartPlanTest, ProxyForms) {
  struct Case {
    const char* type;
    const char* dlid;
    std::int32_t index;
    std::optional<ForwarderPlan> forwarder;
    const char* argument;
  };
  const Case cases[] = {
      {"HTTP", "10.0.0.1:8080", 2, ForwarderPlan{"10.0.0.1|8080| | ", "http", "9402"},
       " --proxy-server=http://127.0.0.1:9402"},
      {"SOCKS5", "1.2.3.4|1080|u|p", 0, ForwarderPlan{"1.2.3.4|1080|u|p", "socks5", "9400"},
       " --proxy-server=socks5://127.0.0.1:9400"},
      {"HTTP", "10.0.0.1", 2, std::nullopt, " --proxy-server=http://127.1.1.1:9334"},
      {"HTTP", "a|b|c", 7, std::nullopt, " --proxy-server=http://127.1.1.1:9334"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dlid);
    profile->Dl(true);
    profile->DlT(Choice(0, c.type));
    profile->Dlid(c.dlid);
    facts.index = c.index;
    const auto plan = Plan();
    EXPECT_EQ(plan.forwarder, c.forwarder);
    EXPECT_EQ(plan.arguments, c.argument);
    EXPECT_EQ(plan.forwarder_debug_line, c.forwarder ? "代理" + c.forwarder->local_port : "");
  }
}

TEST_F(StartPlanTest, EmulationCallsPerPlatformKind) {
  const std::string ua = "UA \"quoted\" \\ </script>";
  const std::string u = json::serialize(json::value(ua));
  const std::string win_meta_edge =
      R"({"brands":[{"brand":"Microsoft Edge","version":"138"},{"brand":"Chromium","version":"138"}],)"
      R"("fullVersion":"138.0.0.0","platform":"Windows","platformVersion":"10.0.0","architecture":"x86_64","model":"","mobile":false})";
  const std::string win_meta_chromium =
      R"({"brands":[{"brand":"Chromium","version":"138"},{"brand":"Not A;Brand","version":"138"}],)"
      R"("fullVersion":"138.0.0.0","platform":"Windows","platformVersion":"10.0.0","architecture":"x86_64","model":"","mobile":false})";
  const std::string android_meta =
      R"({"brands":[{"brand":"Chromium","version":"138"},{"brand":"Not A;Brand","version":"138"}],)"
      R"("fullVersion":"138.0.0.0","platform":"Android","platformVersion":"15.0.0","architecture":"arm","model":"Pixel 9 Pro","mobile":true})";
  const std::string desktop = R"({"width":1920,"height":1080,"deviceScaleFactor":2,"mobile":false)";
  const std::string portrait = R"("screenOrientation":{"angle":0,"type":"portraitPrimary"})";
  const std::string touch = R"({"enabled":true,"configuration":"mobile"})";
  const DevToolsCall enable{"Network.enable", "{}"};
  struct Case {
    std::int32_t kind;
    std::vector<DevToolsCall> calls;
  };
  const std::vector<Case> cases = {
      {0, {enable, {"Emulation.setUserAgentOverride",
                    R"({"userAgent":)" + u + R"(,"platform":"Windows","userAgentMetadata":)" + win_meta_edge + "}"}}},
      {1, {enable, {"Emulation.setUserAgentOverride",
                    R"({"userAgent":)" + u + R"(,"platform":"Windows","userAgentMetadata":)" + win_meta_chromium + "}"}}},
      {2, {enable, {"Network.setUserAgentOverride", R"({"userAgent":)" + u + R"(,"platform":"MacIntel"})"},
           {"Emulation.setDeviceMetricsOverride", desktop + "}"}}},
      {3, {enable, {"Network.setUserAgentOverride", R"({"userAgent":)" + u + R"(,"platform":"iPhone"})"},
           {"Emulation.setDeviceMetricsOverride", desktop + "," + portrait + "}"},
           {"Emulation.setTouchEmulationEnabled", touch}}},
      {4, {enable, {"Emulation.setUserAgentOverride",
                    R"({"userAgent":)" + u + R"(,"platform":"Android","userAgentMetadata":)" + android_meta + "}"},
           {"Emulation.setTouchEmulationEnabled", touch},
           {"Emulation.setDeviceMetricsOverride",
            R"({"width":390,"height":844,"screenWidth":390,"screenHeight":844,"deviceScaleFactor":2,"mobile":true,)" +
                portrait + "}"}}},
      {5, {enable, {"Emulation.setUserAgentOverride", R"({"userAgent":)" + u + R"(,"platform":"iPhone"})"},
           {"Emulation.setDeviceMetricsOverride", R"({"width":390,"height":844,"deviceScaleFactor":3,"mobile":true})"},
           {"Emulation.setTouchEmulationEnabled", touch}}},
      {9, {enable}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    profile->Issjzw(true);
    profile->Pt(Choice(c.kind));
    profile->Ua(ua);
    const auto plan = Plan();
    EXPECT_EQ(plan.devtools_calls, c.calls);
    // The user agent with a quote still gives valid JSON that reads back the same.
    for (const auto& call : plan.devtools_calls) {
      const auto parsed = json::parse(call.params_json).as_object();
      if (const auto* v = parsed.if_contains("userAgent")) {
        EXPECT_EQ(v->as_string(), ua);
      }
    }
  }
}

// The browser refuses an empty user agent beside client hints: an empty Ua names the
// browser's own in every kind's override, and a Ua of its own is never replaced.
TEST_F(StartPlanTest, AnEmptyUaTakesTheBrowsersOwnInTheEmulationCalls) {
  const std::string own = "Mozilla/5.0 (X11; Linux x86_64) Chrome/156.0.0.0";
  facts.default_user_agent = own;
  profile->Issjzw(true);
  struct Case {
    const char* ua;
    std::string seen;
  };
  const Case cases[] = {{"", own}, {"UA/2.0", "UA/2.0"}, {" ", " "}};
  for (const auto& c : cases) {
    for (std::int32_t kind = 0; kind <= 5; ++kind) {
      SCOPED_TRACE(std::to_string(kind) + " '" + c.ua + "'");
      profile->Pt(Choice(kind));
      profile->Ua(c.ua);
      const auto plan = Plan();
      ASSERT_GE(plan.devtools_calls.size(), 2u);
      const auto& call = plan.devtools_calls[1];
      EXPECT_NE(call.method.find("setUserAgentOverride"), std::string::npos) << call.method;
      EXPECT_EQ(json::parse(call.params_json).at("userAgent").as_string(), c.seen);
    }
  }
}

TEST_F(StartPlanTest, UserAgentSettingFollowsIsUa) {
  profile->IsUa(true);
  EXPECT_EQ(Plan().user_agent, std::optional<std::string>("UA/1.0"));
  profile->IsUa(false);
  EXPECT_FALSE(Plan().user_agent);
}

TEST_F(StartPlanTest, FingerprintPlaceholdersFilledInOrder) {
  scripts.fingerprint =
      "'mynameIsmacSafari|mynameIsuserAgent|mynameIsmacuserAgent|mynameIsLang|mynameIsLan1|"
      "mynameIsTimeZone|mynameIsTimeZonlocale|mynameIsTimeZonzone|mynameIsTimeoffset|mynameIsWebrtc|"
      "mynameIsGpu|mynameIsGpInfo|mynameIsFont|mynameIsAudio|mynameIsClientRects|mynamee1'";
  profile->Issjzw(true);
  profile->Pt(Choice(3));
  profile->IsLang(true);
  profile->Yy(Choice(1, "fr"));
  profile->IsTimeZone(true);
  profile->Sq(Choice(4, "Europe/Paris", "fr-FR", "-60"));
  profile->IsGpu(true);
  profile->Zsjzw("777");
  facts.index = 4;
  auto plan = Plan();
  ASSERT_EQ(plan.document_scripts.size(), 1u);
  EXPECT_EQ(plan.document_scripts[0],
            "'true|true|UA/1.0|true|fr|true|fr-FR|Europe/Paris|-60|true|true|true|true|true|true|777'");
  EXPECT_EQ(plan.ua_extension, (UaExtensionPlan{"fr", 3}));
  EXPECT_FALSE(plan.store_seed);

  // Switches off: the rows with "only when" stay as they are; the others say false.
  profile->Pt(Choice(1));
  profile->IsLang(false);
  profile->IsTimeZone(false);
  profile->IsGpu(false);
  profile->Zsjzw("");
  plan = Plan();
  EXPECT_EQ(plan.document_scripts[0],
            "'false|false|mynameIsmacuserAgent|false|mynameIsLan1|false|mynameIsTimeZonlocale|"
            "mynameIsTimeZonzone|mynameIsTimeoffset|true|false|true|true|true|true|5'");
  EXPECT_TRUE(plan.store_seed);
  EXPECT_EQ(plan.seed, "5");
  EXPECT_FALSE(plan.ua_extension);
}

TEST_F(StartPlanTest, HostileValuesStayInsideTheirStringLiteral) {
  // Each value lands inside a quoted literal; what comes out must still be that one literal.
  const std::vector<std::string> hostile = {
      "\"; alert(1); \"",
      "'; alert(1); '",
      "`${alert(1)}`",
      "\\\"; alert(1); //",
      "line\nbreak\rand\u2028sep\u2029",
      "</script><script>alert(1)</script>",
      "mynamee1 mynameIsLang",  // another placeholder's name is data, not filled again
      std::string("nul\0byte", 8),
  };
  for (const auto& value : hostile) {
    SCOPED_TRACE(value);
    const std::string escaped = JsStringEscape(value);
    for (char quote : {'"', '\'', '`'}) {
      // No unescaped quote of any kind, no raw line end, no "${", no "<".
      for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == quote) {
          std::size_t backslashes = 0;
          for (std::size_t j = i; j > 0 && escaped[j - 1] == '\\'; --j) ++backslashes;
          EXPECT_EQ(backslashes % 2, 1u) << "quote " << quote << " at " << i;
        }
      }
    }
    EXPECT_EQ(escaped.find('\n'), std::string::npos);
    EXPECT_EQ(escaped.find('\r'), std::string::npos);
    EXPECT_EQ(escaped.find('\0'), std::string::npos);
    EXPECT_EQ(escaped.find("${"), std::string::npos);
    EXPECT_EQ(escaped.find('<'), std::string::npos);
    EXPECT_EQ(escaped.find("\u2028"), std::string::npos);
    // Decoded the way JSON reads a string, the escape gives the value back (JSON's escapes are
    // a subset of JavaScript's, after \' \` and \x are turned into \u).
    std::string as_json;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] == '\\' && i + 1 < escaped.size()) {
        const char n = escaped[i + 1];
        if (n == '\'' || n == '`') {
          as_json += n;
          ++i;
          continue;
        }
        if (n == 'x') {
          as_json += "\\u00";
          i += 1;
          continue;
        }
      }
      as_json += escaped[i];
    }
    EXPECT_EQ(json::parse("\"" + as_json + "\"").as_string(), value);
  }

  // Through the plan: the user agent, the language, the zone and the seed in the fingerprint
  // script, the element id in the watch script.
  scripts.fingerprint = "x=\"mynameIsmacuserAgent\";l=\"mynameIsLan1\";z=\"mynameIsTimeZonzone\";s=\"mynamee1\";";
  profile->Issjzw(true);
  profile->Pt(Choice(2));
  profile->Ua("\"+alert(1)+\"");
  profile->IsLang(true);
  profile->Yy(Choice(0, "mynamee1"));
  profile->IsTimeZone(true);
  profile->Sq(Choice(0, "\\\"", "x", "0"));
  profile->Zsjzw("1\";alert(2);\"");
  auto plan = Plan();
  EXPECT_EQ(plan.document_scripts[0],
            "x=\"\\\"+alert(1)+\\\"\";l=\"mynamee1\";z=\"\\\\\\\"\";s=\"1\\\";alert(2);\\\"\";");
  profile->Issjzw(false);
  profile->Xxjc(true);
  profile->Xxjcid("a'); alert(3); ('");
  plan = Plan();
  ASSERT_EQ(plan.document_scripts.size(), 1u);
  EXPECT_EQ(plan.document_scripts[0], "var id='a\\'); alert(3); (\\'';MONITOR");
}

TEST_F(StartPlanTest, PageScriptChoice) {
  struct Case {
    bool is_ai, is_aifh, xxjc;
    const char* xxjcid;
    const char* url;
    PageScriptKind kind;
    const char* text;
  };
  const Case cases[] = {
      {true, false, true, "", "https://www.market.test/", PageScriptKind::PageHelper,
       "var a=true,b=false,i=3;SETJS"},
      {false, true, false, "", "https://x/", PageScriptKind::PageHelper, "var a=false,b=true,i=3;SETJS"},
      {false, false, true, "box", "https://www.market.test/", PageScriptKind::PageMonitor,
       "var id='box';MONITOR"},
      {false, false, true, "", "https://www.market.test/", PageScriptKind::WsHook, "WSHOOK"},
      {false, false, true, "", "https://im.backoffice.test/", PageScriptKind::XhrHook, "XHRHOOK"},
      {false, false, true, "", "https://elsewhere.test/", PageScriptKind::PageMonitor, "var id='';MONITOR"},
      // The domain test is case-sensitive.
      {false, false, true, "", "https://www.MARKET.test/", PageScriptKind::PageMonitor, "var id='';MONITOR"},
      {false, false, false, "", "https://www.market.test/", PageScriptKind::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    profile->IsAi(c.is_ai);
    profile->IsAifh(c.is_aifh);
    profile->Xxjc(c.xxjc);
    profile->Xxjcid(c.xxjcid);
    profile->Url(c.url);
    const auto plan = Plan();
    EXPECT_EQ(plan.page_script, c.kind);
    if (c.kind == PageScriptKind::None) {
      EXPECT_TRUE(plan.document_scripts.empty());
    } else {
      ASSERT_EQ(plan.document_scripts.size(), 1u);
      EXPECT_EQ(plan.document_scripts[0], c.text);
    }
  }
}

TEST_F(StartPlanTest, DocumentScriptsComeExtraFingerprintPage) {
  profile->Fy(true);
  profile->Issjzw(true);
  profile->Pt(Choice(0));
  profile->IsAi(true);
  profile->IsT(true);
  profile->Cj(true);
  const auto plan = Plan();
  ASSERT_EQ(plan.document_scripts.size(), 3u);
  EXPECT_EQ(plan.document_scripts[0], "EXTRA");
  EXPECT_EQ(plan.document_scripts[1], "FP");
  EXPECT_EQ(plan.document_scripts[2], "var a=true,b=false,i=3;SETJS");
  EXPECT_EQ(plan.worker_script, std::optional<std::size_t>(1));
  EXPECT_FALSE(plan.handle_new_windows);
  EXPECT_TRUE(plan.load_profile_extensions);
}

TEST_F(StartPlanTest, ValuesFromTheDataFileStayOneArgument) {
  struct Case {
    const char* language;
    const char* proxy_type;
    const char* arguments;
  };
  const Case cases[] = {
      {"zh-CN", "HTTP", " --lang=zh-CN --proxy-server=http://127.0.0.1:9402"},
      {"de --load-extension=/tmp/x", "HTTP",
       " '--lang=de --load-extension=/tmp/x' --proxy-server=http://127.0.0.1:9402"},
      {"it's", "SOCKS5 --disable-web-security", " '--lang=it'\\''s' '--proxy-server=socks5 --disable-web-security://127.0.0.1:9402'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    profile->IsLang(true);
    profile->Yy(Choice(0, c.language));
    profile->Dl(true);
    profile->DlT(Choice(0, c.proxy_type));
    profile->Dlid("10.0.0.1:8080");
    EXPECT_EQ(Plan().arguments, c.arguments);
  }
}
