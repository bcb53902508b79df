// The update check and the proxy source, against servers on 127.0.0.1.

#include <gtest/gtest.h>

#include <thread>

#include "http/loopback_server.h"
#include "tool/tool.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using ZorvWeb::testing::LoopbackServer;
using ZorvWeb::testing::PlainResponse;
using ZorvWeb::testing::ServerScript;
using ZorvWeb::testing::ToolTest;

namespace {

std::string Base(const LoopbackServer& s) { return "http://127.0.0.1:" + std::to_string(s.port()); }

EdgeControlModelPtr Shown(bool shown, const std::string& dlid = "old") {
  auto p = std::make_shared<EdgeControlModel>();
  p->IsE(shown);
  p->Dlid(dlid);
  return p;
}

// The requests run on a thread of their own and post back in real time: runs what the
// dispatcher has been given, without moving its clock, until `done` holds. The bound only
// keeps a broken build from hanging.
bool RunUntilPosted(platform::sim::SimDispatcher& d, const bool& done) {
  for (int i = 0; i < 6000 && !done; ++i) {
    d.RunUntilIdle();
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done;
}

}  // namespace

TEST_F(ToolTest, UpdateCheckWarnsOnlyForANewerVersion) {
  struct Case {
    const char* body;
    int latest;
    const char *notice, *cloud;
    bool warns;
  };
  const Case cases[] = {
      {R"({"latestVersionCode":12,"ggurl":"https://n/","apick":"https://c/"})", 12, "https://n/", "https://c/", true},
      {R"({"latestVersionCode":11,"ggurl":"https://n/","apick":"https://c/"})", 11, "https://n/", "https://c/", false},
      // Stored one after the other: what came before the missing member stays.
      {R"({"latestVersionCode":30,"ggurl":"https://n/"})", 30, "https://n/", "", false},
      {R"({"latestVersionCode":"30","ggurl":"https://n/","apick":"x"})", 0, "", "", false},
  };
  for (const auto& c : cases) {
    LoopbackServer server(ServerScript{.response = PlainResponse(c.body)});
    mytool.settings.Set(kSettingProductSite, Base(server));
    boxes.Clear();
    mytool.upversion(0);
    EXPECT_EQ(mytool.LatestVersionCode, c.latest) << c.body;
    EXPECT_EQ(mytool.NoticeUrl, c.notice) << c.body;
    EXPECT_EQ(mytool.CloudCkUrl, c.cloud) << c.body;
    ASSERT_EQ(boxes.Shown().size(), c.warns ? 1u : 0u) << c.body;
    if (c.warns) {
      EXPECT_EQ(boxes.Shown()[0].text, "有新版本，请及时更新！");
      EXPECT_EQ(boxes.Shown()[0].caption, "提示");
      EXPECT_TRUE(boxes.Shown()[0].blocking);
    }
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rfind("GET /up/vrelk.json HTTP/1.1\r\n", 0), 0u);
  }
}

TEST_F(ToolTest, NoProductSiteMeansNoUpdateCheck) {
  mytool.settings.Set(kSettingProductSite, "");
  mytool.upversion(0);
  EXPECT_EQ(mytool.LatestVersionCode, 0);
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ToolTest, FetchProxyTakesTheFirstLine) {
  LoopbackServer server(ServerScript{.response = PlainResponse("1.2.3.4|80|u|p\r\n5.6.7.8|81|u|p\n")});
  auto& m = *mytool.mdWiewMode;
  m.HttpSlist(server.Url("127.0.0.1", "/list?n=1"));
  m.Items(MakeVector<EdgeControlModel>({Shown(true), Shown(true)}));
  bool done = false;
  mytool.FetchProxy(1, [&] { done = true; });
  ASSERT_TRUE(RunUntilPosted(dispatcher, done));
  EXPECT_EQ(m.Items()->GetAt(0)->Dlid(), "old");
  EXPECT_EQ(m.Items()->GetAt(1)->Dlid(), "1.2.3.4|80|u|p");
  EXPECT_EQ(server.requests()[0].rfind("GET /list?n=1 HTTP/1.1\r\n", 0), 0u);
}

TEST_F(ToolTest, AFailedOrEmptySourceChangesNothing) {
  for (const auto& response : {PlainResponse(""), PlainResponse("1.2.3.4|80|u|p", "500 Internal Server Error")}) {
    LoopbackServer server(ServerScript{.response = response});
    mytool.mdWiewMode->HttpSlist(server.Url());
    mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>({Shown(true)}));
    bool done = false;
    mytool.FetchProxy(0, [&] { done = true; });
    ASSERT_TRUE(RunUntilPosted(dispatcher, done));
    EXPECT_EQ(mytool.mdWiewMode->Items()->GetAt(0)->Dlid(), "old");
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST_F(ToolTest, FetchProxiesGivesEachShownProfileItsOwnLine) {
  LoopbackServer server(ServerScript{.response = PlainResponse("a|1| | \r\n\r\nc|3| | \r\n")});
  auto& m = *mytool.mdWiewMode;
  m.HttpSlist(server.Url());
  auto hidden = Shown(false);
  m.Items(MakeVector<EdgeControlModel>({Shown(true), hidden, Shown(true), Shown(true)}));
  bool done = false;
  mytool.FetchProxies([&] { done = true; });
  ASSERT_TRUE(RunUntilPosted(dispatcher, done));
  EXPECT_EQ(m.Items()->GetAt(0)->Dlid(), "a|1| | ");
  EXPECT_EQ(m.Items()->GetAt(2)->Dlid(), "");  // the empty middle line
  EXPECT_EQ(m.Items()->GetAt(3)->Dlid(), "c|3| | ");
  EXPECT_EQ(hidden->Dlid(), "old");
  EXPECT_FALSE(hidden->QDl());
  for (const auto& p : *m.Items()) EXPECT_FALSE(p->QDl());
  EXPECT_EQ(server.requests().size(), 1u);  // one answer of enough lines serves everybody
}

TEST_F(ToolTest, FetchProxiesAsksAgainForEachWaitingProfileUpToTheBound) {
  LoopbackServer one_line(ServerScript{.response = PlainResponse("x|1| | \n")});
  auto& m = *mytool.mdWiewMode;
  m.HttpSlist(one_line.Url());
  m.Items(MakeVector<EdgeControlModel>({Shown(true), Shown(true), Shown(true)}));
  bool done = false;
  mytool.FetchProxies([&] { done = true; });
  ASSERT_TRUE(RunUntilPosted(dispatcher, done));
  EXPECT_EQ(one_line.requests().size(), 3u);
  for (const auto& p : *m.Items()) EXPECT_EQ(p->Dlid(), "x|1| | ");

  LoopbackServer empty(ServerScript{.response = PlainResponse("")});
  m.HttpSlist(empty.Url());
  m.Items(MakeVector<EdgeControlModel>({Shown(true)}));
  done = false;
  mytool.FetchProxies([&] { done = true; });
  ASSERT_TRUE(RunUntilPosted(dispatcher, done));
  EXPECT_EQ(empty.requests().size(), static_cast<std::size_t>(Tool::kMaxProxyPasses));
  EXPECT_TRUE(m.Items()->GetAt(0)->QDl());  // still waiting; the next call marks it again
  EXPECT_EQ(m.Items()->GetAt(0)->Dlid(), "old");

  // No shown profile: still one request.
  LoopbackServer none(ServerScript{.response = PlainResponse("y|1| | \n")});
  m.HttpSlist(none.Url());
  m.Items(MakeVector<EdgeControlModel>({Shown(false)}));
  done = false;
  mytool.FetchProxies([&] { done = true; });
  ASSERT_TRUE(RunUntilPosted(dispatcher, done));
  EXPECT_EQ(none.requests().size(), 1u);
}

TEST_F(ToolTest, AProxyLineInAnotherEncodingIsStoredAsValidTextAndSurvivesARestart) {
  // A source that answers in GBK: "1.2.3.4|80|用户|密码".
  LoopbackServer server(ServerScript{.response = PlainResponse("1.2.3.4|80|\xD3\xC3\xBB\xA7|\xC3\xDC\xC2\xEB\r\n")});
  auto& m = *mytool.mdWiewMode;
  m.HttpSlist(server.Url());
  m.Items(MakeVector<EdgeControlModel>({Shown(true)}));
  bool done = false;
  mytool.FetchProxy(0, [&] { done = true; });
  ASSERT_TRUE(RunUntilPosted(dispatcher, done));
  const std::string stored = m.Items()->GetAt(0)->Dlid();
  EXPECT_EQ(stored.rfind("1.2.3.4|80|", 0), 0u);
  EXPECT_TRUE(IsValidUtf8(stored)) << stored;

  mytool.DataFile = (app_dir / "d.d").string();
  ASSERT_TRUE(mytool.SaveDataFile());
  mytool = Tool();
  mytool.services = {&dispatcher, &boxes, &picker, nullptr};
  mytool.SetExeDir(app_dir.string());
  mytool.Init();
  EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].text;
  ASSERT_EQ(mytool.mdWiewMode->Items()->Size(), 1u);
  EXPECT_EQ(mytool.mdWiewMode->Items()->GetAt(0)->Dlid(), stored);
}

// A source that takes the request and never answers: the call returns at once, the UI thread
// goes on with other work, and the one deadline of the fetch ends it, whatever the requests
// are doing; the profiles keep waiting.
TEST_F(ToolTest, ASourceThatNeverAnswersHoldsNeitherTheCallerNorTheDispatcher) {
  LoopbackServer silent(ServerScript{.mode = ZorvWeb::testing::ServerMode::kSilent, .response = ""});
  auto& m = *mytool.mdWiewMode;
  m.HttpSlist(silent.Url());
  m.Items(MakeVector<EdgeControlModel>({Shown(true), Shown(false)}));
  std::vector<std::string> order;
  mytool.FetchProxies([&] { order.push_back("fetched"); });
  order.push_back("returned");
  EXPECT_TRUE(m.Items()->GetAt(0)->QDl());  // marked on the caller's thread
  dispatcher.Post([&] { order.push_back("other work"); });
  dispatcher.RunUntilIdle();
  dispatcher.RunFor(Tool::kProxyFetchDeadline);
  EXPECT_EQ(order, (std::vector<std::string>{"returned", "other work", "fetched"}));
  EXPECT_TRUE(m.Items()->GetAt(0)->QDl());
  EXPECT_EQ(m.Items()->GetAt(0)->Dlid(), "old");
  EXPECT_EQ(m.Items()->GetAt(1)->Dlid(), "old");

  // The same for one profile.
  order.clear();
  mytool.FetchProxy(1, [&] { order.push_back("fetched one"); });
  order.push_back("returned");
  dispatcher.RunFor(Tool::kProxyFetchDeadline);
  EXPECT_EQ(order, (std::vector<std::string>{"returned", "fetched one"}));
  EXPECT_EQ(m.Items()->GetAt(1)->Dlid(), "old");
}

// A fetch still running when its owner ends hands nothing over, not even later.
TEST_F(ToolTest, AFetchEndedWithItsOwnerTouchesNothing) {
  LoopbackServer slow(ServerScript{.mode = ZorvWeb::testing::ServerMode::kSilent, .response = ""});
  auto& m = *mytool.mdWiewMode;
  m.HttpSlist(slow.Url());
  m.Items(MakeVector<EdgeControlModel>({Shown(true)}));
  bool done = false;
  mytool.FetchProxies([&] { done = true; });
  mytool.EndProxyWork();
  dispatcher.RunUntilEmpty();
  EXPECT_FALSE(done);
  EXPECT_EQ(m.Items()->GetAt(0)->Dlid(), "old");
}
