// The browser control's page events, switches, badge and cookie members on the sim backend.

#include <gtest/gtest.h>

#include "browser/cookie_list_json.h"
#include "browser/edge_control.h"
#include "browser/page_message_classifier.h"
#include "browser/profile_cookies.h"
#include "platform/sim/sim_browser_environment.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using platform::sim::SimBrowserEnvironment;
using platform::sim::SimWebView;

namespace {

class EdgeControlEvents : public ZorvWeb::testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    SetProfiles(4, [&](EdgeControlModel& p, int) {
      p.Url("https://shop.test/");
    });
  }
  EdgeControlModelPtr P(int i) { return mytool.mdWiewMode->Items()->GetAt(static_cast<std::size_t>(i)); }
  EdgeControlPtr Open(int index) {
    auto c = EdgeControl::Create({&mytool, &launcher, false});
    c->Index(index);
    dispatcher.RunUntilIdle();
    return c;
  }
  SimWebView& View(const EdgeControl& c) { return static_cast<SimWebView&>(*c.Browser()); }
  SimBrowserEnvironment& Env(const EdgeControl& c) { return static_cast<SimBrowserEnvironment&>(*c.Environment()); }
  std::vector<std::string> Scripts(const EdgeControl& c) {
    std::vector<std::string> out;
    for (const auto& call : View(c).CallsOf("ExecuteScript")) out.push_back(call.args[0]);
    return out;
  }

  platform::sim::SimBrowserLauncher launcher{dispatcher};
};

TEST_F(EdgeControlEvents, PageMessagesReachTheProfileOfTheStartAndTheControl) {
  auto c = Open(2);
  ASSERT_TRUE(c->Browser());
  mytool.TickCount = 9;
  View(*c).RaiseWebMessage("qudogaochuizi,c1,买家,u1,在吗");
  View(*c).RaiseWebMessage("qudogaochuizi,c1,买家,u1,在吗");
  View(*c).RaiseWebMessage("keydown");
  EXPECT_EQ(P(2)->MsgC(), 1);
  EXPECT_EQ(P(2)->MColor(), browser::kUnreadColor);
  EXPECT_EQ(mytool.LastAiMsg, ",c1,买家,u1,在吗");
  EXPECT_EQ(c->LastPageMessage(), "qudogaochuizi,c1,买家,u1,在吗");
  EXPECT_EQ(c->LastPageMessageTime(), dispatcher.SteadyNow());
  EXPECT_EQ(mytool.ActiveTick, 9);
  EXPECT_EQ(mytool.mdWiewMode->MsgC(), "您有新消息（1）");
  EXPECT_EQ(P(1)->MsgC(), 0);
}

TEST_F(EdgeControlEvents, TheUserIdHeaderAndNewWindowsActOnTheControlsPage) {
  auto c = Open(1);
  platform::WebResourceResponseReceivedArgs response;
  response.uri = "https://shop.test/api";
  response.headers = {{"x-air-pt-value", "u\"1"}};
  View(*c).RaiseResponse(response);
  EXPECT_EQ(Scripts(*c).back(), R"(vrelk_REDHDERS.USERID="u\"1";)");
  EXPECT_TRUE(View(*c).RaiseNewWindow("https://shop.test/item"));
  EXPECT_EQ(View(*c).Source(), "https://shop.test/item");
  dispatcher.RunUntilIdle();
}

TEST_F(EdgeControlEvents, SwitchesSetThePageFlagsAndTheBadgeClearsTheUnreadState) {
  auto c = Open(0);
  c->AiReplyToggle_Checked();
  c->AiReplyToggle_Unchecked();
  c->AiShipToggle_Checked();
  c->AiShipToggle_Unchecked();
  EXPECT_EQ(Scripts(*c), (std::vector<std::string>{"vrelk_REDHDERS.ISZTLT=true;", "vrelk_REDHDERS.ISZTLT=false;",
                                                  "vrelk_REDHDERS.ISZTFH=true;", "vrelk_REDHDERS.ISZTFH=false;"}));
  for (int i = 0; i < 5; ++i) View(*c).RaiseWebMessage("qudogaochuizi" + std::to_string(i));
  P(3)->MsgC(1);
  ASSERT_EQ(mytool.mdWiewMode->MsgC(), "您有新消息（6）");
  c->MsgBadge_Tapped();
  EXPECT_EQ(P(0)->MsgC(), 0);
  EXPECT_EQ(P(0)->MColor(), kTransparent);
  EXPECT_EQ(mytool.mdWiewMode->MsgC(), "您有新消息（1）");

  c->CloseBrowser();
  c->AiReplyToggle_Checked();  // no browser: nothing to run, nothing fails
  c->Polish();
  dispatcher.RunUntilIdle();
}

TEST_F(EdgeControlEvents, DrCkImportsTheProfilesListAndABadOneIsExplained) {
  auto c = Open(1);
  P(1)->DRCK(R"([{"name":"sid","value":"1","domain":".shop.test","path":"","httpOnly":true,"secure":true}])");
  c->DrCk();
  dispatcher.RunUntilIdle();
  ASSERT_EQ(Env(*c).Store().cookies.size(), 1u);
  EXPECT_EQ(Env(*c).Store().cookies[0].path, "/");
  EXPECT_TRUE(MessageTexts().empty());

  P(1)->DRCK(R"([{"name":"a","value":"1","domain":"shop.test","path":"/","httpOnly":false,"secure":false},{"name":"b"}])");
  c->DrCk();
  dispatcher.RunUntilIdle();
  EXPECT_EQ(Env(*c).Store().cookies.size(), 1u) << "nothing of a bad list is taken";
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_NE(MessageTexts()[0].find("第 2 个 Cookie"), std::string::npos) << MessageTexts()[0];
}

TEST_F(EdgeControlEvents, TheExportIsWhatTheShownPageCarriesAndTheFilterKeepsTheNamedOnes) {
  auto c = Open(1);
  ASSERT_TRUE(View(*c).Navigate("https://shop.test/a"));
  dispatcher.RunUntilIdle();
  auto cookie = [](std::string name, std::string domain) {
    platform::Cookie k;
    k.name = std::move(name);
    k.value = "v";
    k.domain = std::move(domain);
    return k;
  };
  Env(*c).Store().cookies = {cookie("b", "shop.test"), cookie("x", "shop.test"), cookie("a", ".shop.test"),
                             cookie("other", "other.test")};
  auto export_task = c->ExportCookiesAsync();
  dispatcher.RunUntilIdle();
  ASSERT_TRUE(export_task.Done());
  auto read = browser::ReadCookieList(P(1)->DCCK(), 0);
  ASSERT_TRUE(read);
  EXPECT_EQ(read.Value().size(), 3u);

  P(1)->DCCKKEY("a|b");
  auto filtered = browser::GetEdgeCK2(mytool, 1);
  dispatcher.RunUntilIdle();
  ASSERT_TRUE(filtered.Done());
  ASSERT_TRUE(filtered.Result());
  auto kept = browser::ReadCookieList(P(1)->DCCK(), 0);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept.Value().size(), 2u);
  EXPECT_EQ(kept.Value()[0].name, "b");
  EXPECT_EQ(kept.Value()[1].name, "a");

  P(3)->DCCK("unchanged");
  auto none = browser::GetEdgeCK2(mytool, 3);
  dispatcher.RunUntilIdle();
  ASSERT_TRUE(none.Done());
  EXPECT_TRUE(none.Result());
  EXPECT_EQ(P(3)->DCCK(), "unchanged") << "no control, no change";
}

}  // namespace
