// The cookie window on the sim backend: imports, exports, cookie sets and the cloud exchange
// (a scripted transport, and once over real https to a local server with a CA made here).

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "browser/edge_control.h"
#include "platform/sim/sim_browser_environment.h"
#include "platform/sim/sim_dialogs.h"
#include "platform/sim/sim_window_host.h"
#include "tool/base64.h"
#include "tool/http/http_client.h"
#include "tool/http/loopback_server.h"
#include "tool/tool_fixture.h"
#include "windows/ckwin.h"

using namespace std::chrono_literals;

namespace ZorvWeb {
namespace {

using platform::DialogResult;
using platform::sim::SimBrowserEnvironment;
using platform::sim::SimWindowHost;

constexpr const char* kList = R"([{"name":"sid","value":"a+b/c=","domain":".shop.test","path":"/","httpOnly":true,"secure":true}])";
constexpr const char* kCloud = "https://ck.test/api";

class CKwinTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    mytool.services.dialogs = &dialogs;
    SetProfiles(6, [&](EdgeControlModel& p, int i) {
      p.Title("店铺" + std::to_string(i));
      p.Url("https://shop.test/");
    });
    mytool.CloudCkUrl = kCloud;
  }
  void TearDown() override {
    window.reset();
    controls.clear();
    ToolTest::TearDown();
  }
  EdgeControlModelPtr P(int i) { return mytool.mdWiewMode->Items()->GetAt(static_cast<std::size_t>(i)); }
  EdgeControlPtr Open(int index) {
    auto c = EdgeControl::Create({&mytool, &launcher, false});
    c->Index(index);
    dispatcher.RunUntilIdle();
    controls.push_back(c);
    return c;
  }
  SimBrowserEnvironment& Env(const EdgeControl& c) { return static_cast<SimBrowserEnvironment&>(*c.Environment()); }
  // A cookie of shop.test for every path in the browser of `c`.
  void AddCookie(const EdgeControl& c, const std::string& name, const std::string& value) {
    platform::Cookie cookie;
    cookie.name = name;
    cookie.value = value;
    cookie.domain = "shop.test";
    cookie.path = "/";
    Env(c).Store().cookies.push_back(cookie);
  }
  CKwin& Window(CloudCookieExchange::Transport transport = {}) {
    if (!transport) {
      transport = [this](const CloudRequest& r) {
        std::lock_guard lock(mu);
        requests.push_back(r);
        return reply;
      };
    }
    window = std::make_unique<CKwin>(mytool, host, std::move(transport));
    window->select_tab = [this](std::int32_t tab) { selected_tabs.push_back(tab); };
    return *window;
  }
  // The local import of `list`, run to its end.
  void ImportLocally(CKwin& w, const std::string& list) {
    w.InputBox(list);
    w.ImportCookies_Click();
    dispatcher.RunUntilIdle();
  }
  // Real time: cloud requests run on a thread.
  void RunUntilCloudIdle() {
    for (int i = 0; i < 10000 && window->CloudBusy(); ++i) {
      dispatcher.RunUntilIdle();
      std::this_thread::sleep_for(1ms);
    }
    dispatcher.RunUntilIdle();
    ASSERT_FALSE(window->CloudBusy());
  }
  template <class T>
  void Finish(platform::Task<T> task) {
    task.Detach();
    dispatcher.RunUntilIdle();
  }

  SimWindowHost host;
  platform::sim::SimDialogs dialogs{dispatcher};
  platform::sim::SimBrowserLauncher launcher{dispatcher};
  std::vector<EdgeControlPtr> controls;
  std::unique_ptr<CKwin> window;
  std::mutex mu;
  std::vector<CloudRequest> requests;
  std::string reply;
  std::vector<std::int32_t> selected_tabs;
};

TEST_F(CKwinTest, EachActivationFollowsTheProfileAndTheFirstPlacesTheWindow) {
  auto& w = Window();
  P(3)->DCCKKEY("sid|token");
  P(5)->DCCKKEY("x");
  w.ShowForProfile(3);
  EXPECT_EQ(host.Title(), "店铺3-导入导出");
  EXPECT_EQ(w.NamesBox(), "sid|token");
  EXPECT_EQ(host.Bounds(), (platform::Rect{360, 220, 1200, 600}));
  host.Move(10, 10);
  w.NamesBox("typed");
  w.ShowForProfile(5);
  EXPECT_EQ(host.Title(), "店铺5-导入导出");
  EXPECT_EQ(w.NamesBox(), "x");
  EXPECT_EQ(host.Bounds(), (platform::Rect{10, 10, 1200, 600}));
  host.UserCloses();
  EXPECT_FALSE(host.IsClosed());
  EXPECT_FALSE(host.IsVisible());
  w.CloseWindow(true);
  EXPECT_TRUE(host.IsClosed());
}

TEST_F(CKwinTest, ALocalImportClearsFirstThenAddsAndSaysHowMany) {
  auto c = Open(2);
  Env(*c).Store().cookies.push_back({});  // an old cookie the import replaces
  auto& w = Window();
  w.MyProperty(2);
  ImportLocally(w, kList);
  EXPECT_EQ(P(2)->DRCK(), kList);
  ASSERT_EQ(Env(*c).Store().cookies.size(), 1u) << "the clear is over before the cookies go in";
  EXPECT_EQ(Env(*c).Store().cookies[0].value, "a+b/c=");
  EXPECT_EQ(Env(*c).ClearedKinds(), std::vector<std::uint32_t>{platform::kDataAllSite});
  EXPECT_EQ(selected_tabs, std::vector<std::int32_t>{0});
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"导入成功！\n已导入 1 个 Cookie。"});
  EXPECT_EQ(boxes.Shown()[0].flags, 48u);
}

TEST_F(CKwinTest, ALocalImportNeedsIsEAndABadListChangesNothing) {
  auto c = Open(1);
  auto& w = Window();
  w.MyProperty(1);
  P(1)->IsE(false);
  ImportLocally(w, kList);
  EXPECT_EQ(P(1)->DRCK(), "");
  EXPECT_TRUE(MessageTexts().empty());

  P(1)->IsE(true);
  P(1)->DRCK("[]");
  for (const char* bad : {"not json", R"([{"name":"a"}])", "{}"}) {
    boxes.Clear();
    ImportLocally(w, bad);
    EXPECT_EQ(P(1)->DRCK(), "[]") << bad;
    EXPECT_TRUE(Env(*c).ClearedKinds().empty()) << bad;
    ASSERT_EQ(MessageTexts().size(), 1u) << bad;
    EXPECT_EQ(MessageTexts()[0].rfind("导入失败！\n", 0), 0u) << MessageTexts()[0];
  }
}

TEST_F(CKwinTest, AnImportForAClosedProfileKeepsTheListAndSaysNothingWentIn) {
  auto& w = Window();
  w.MyProperty(4);
  ImportLocally(w, kList);
  EXPECT_EQ(P(4)->DRCK(), kList);
  EXPECT_EQ(selected_tabs, std::vector<std::int32_t>{-1});
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_NE(MessageTexts()[0].find("浏览器未打开"), std::string::npos);
}

TEST_F(CKwinTest, ACloudDownloadAsksWithTheEncodedKeyAndImportsTheDecodedList) {
  auto c = Open(0);
  auto& w = Window();
  w.MyProperty(0);
  P(0)->IsE(false);  // the cloud import does not look at it
  reply = EncodeBase64(kList);
  w.InputBox("id_1+2");
  w.ImportCloudCookies_Click();
  RunUntilCloudIdle();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (CloudRequest{"https://ck.test/api?key=id_1%2B2", "GET", "", kCloudFormType}));
  EXPECT_EQ(P(0)->DRCK(), kList);
  ASSERT_EQ(Env(*c).Store().cookies.size(), 1u);
  EXPECT_EQ(Env(*c).Store().cookies[0].value, "a+b/c=");
}

TEST_F(CKwinTest, ACloudReplyThatIsNoListChangesNothing) {
  struct Case {
    std::string reply;
    std::string message;
  };
  const Case cases[] = {
      {"", "请输入正确的云CK！"},
      {"W10=", "请输入正确的云CK！"},
      {"W3sibmF tZSJ9XQ==", "导入失败！\nBase64 decode failed"},
      {EncodeBase64("[{\"name\":1}]"), "导入失败！"},
  };
  auto& w = Window();
  w.MyProperty(0);
  for (const auto& c : cases) {
    boxes.Clear();
    P(0)->DRCK("[]");
    reply = c.reply;
    w.ImportCloudCookies_Click();
    RunUntilCloudIdle();
    EXPECT_EQ(P(0)->DRCK(), "[]") << c.reply;
    ASSERT_EQ(MessageTexts().size(), 1u) << c.reply;
    EXPECT_EQ(MessageTexts()[0].rfind(c.message, 0), 0u) << MessageTexts()[0];
  }
}

TEST_F(CKwinTest, CookiesNeverGoToAnAddressThatIsNotHttps) {
  auto c = Open(0);
  auto& w = Window();
  w.MyProperty(0);
  for (const char* base : {"http://ck.test/api", ""}) {
    mytool.CloudCkUrl = base;
    w.ImportCloudCookies_Click();
    Finish(w.UploadCloudCookies_Click());
    RunUntilCloudIdle();
  }
  EXPECT_TRUE(requests.empty());
  ASSERT_EQ(MessageTexts().size(), 4u);
  EXPECT_NE(MessageTexts()[0].find("https"), std::string::npos);
  EXPECT_EQ(MessageTexts()[2], "请输入正确的云CK！");
  EXPECT_EQ(w.OutputBox(), "");
}

TEST_F(CKwinTest, AnUploadExportsFirstAndSendsTheIdentifierWithAFreshNumber) {
  auto c = Open(1);
  AddCookie(*c, "sid", "v+/=");
  auto& w = Window();
  w.MyProperty(1);
  reply = "stored";
  Finish(w.UploadCloudCookies_Click());
  RunUntilCloudIdle();
  Finish(w.UploadCloudCookies_Click());
  RunUntilCloudIdle();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(P(1)->DCCK().find("v+/="), std::string::npos) << P(1)->DCCK();
  const std::regex form("key=([0-9a-f]{32})_([0-9]{5})&value=(.*)");
  std::smatch first, second;
  ASSERT_TRUE(std::regex_match(requests[0].body, first, form)) << requests[0].body;
  ASSERT_TRUE(std::regex_match(requests[1].body, second, form)) << requests[1].body;
  EXPECT_EQ(first[1], mytool.InstallId());
  EXPECT_EQ(second[1], mytool.InstallId());
  EXPECT_EQ(first[3], PercentEncode(EncodeBase64(P(1)->DCCK())));
  EXPECT_EQ(first[3].str().find_first_of("+/="), std::string::npos);
  EXPECT_EQ(requests[0].url, kCloud);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].content_type, kCloudFormType);
  EXPECT_EQ(w.OutputBox(), "stored");

  reply = "";
  Finish(w.UploadCloudCookies_Click());
  RunUntilCloudIdle();
  EXPECT_EQ(w.OutputBox(), "") << "a failed upload empties the box";
  EXPECT_EQ(MessageTexts().back().rfind("上传失败", 0), 0u);
}

TEST_F(CKwinTest, WithoutAControlExportAndUploadDoNothing) {
  auto& w = Window();
  w.MyProperty(3);
  w.OutputBox("kept");
  Finish(w.ExportCookies_Click());
  Finish(w.UploadCloudCookies_Click());
  RunUntilCloudIdle();
  EXPECT_EQ(w.OutputBox(), "kept");
  EXPECT_TRUE(requests.empty());
}

TEST_F(CKwinTest, ACookieSetIsAddedAndOverwrittenOnlyOnYes) {
  auto sets = mytool.mdWiewMode->CKItems();
  sets->Append(DlistHstring::Make("other", 0, "[]"));
  auto& w = Window();
  w.MyProperty(2);
  P(2)->DCCK("[1]");
  Finish(w.SaveCookieSet_Click());
  ASSERT_EQ(sets->Size(), 2u);
  EXPECT_EQ(sets->GetAt(1)->Name(), "店铺2");
  EXPECT_EQ(sets->GetAt(1)->Name2(), "[1]");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"添加成功！"});
  EXPECT_EQ(boxes.Shown()[0].flags, 16u);
  sets->Append(DlistHstring::Make("last", 0, "[]"));

  struct Case {
    std::optional<DialogResult> answer;  // nullopt: dismissed
    std::string name2;
    std::size_t at;
  };
  const Case cases[] = {{DialogResult::Secondary, "[1]", 1}, {std::nullopt, "[1]", 1}, {DialogResult::Primary, "[2]", 2}};
  P(2)->DCCK("[2]");
  for (const auto& c : cases) {
    if (c.answer) dialogs.Answer(*c.answer);
    boxes.Clear();
    Finish(w.SaveCookieSet_Click());
    ASSERT_EQ(sets->Size(), 3u);
    EXPECT_EQ(sets->GetAt(c.at)->Name(), "店铺2");
    EXPECT_EQ(sets->GetAt(c.at)->Name2(), c.name2);
    EXPECT_EQ(MessageTexts().size(), c.answer == DialogResult::Primary ? 1u : 0u);
  }
  ASSERT_EQ(dialogs.Shown().size(), 3u);
  EXPECT_EQ(dialogs.Shown()[0].content, "此Ck名字已经存在，是否覆盖？");
  EXPECT_EQ(dialogs.Shown()[0].title, "确认操作");
  EXPECT_EQ(dialogs.Shown()[0].buttons, (std::vector<std::string>{"是", "否"}));
  EXPECT_EQ(dialogs.Shown()[0].owner, &host);
}

TEST_F(CKwinTest, TheFilteredExportStoresTheNamesAndKeepsOnlyThose) {
  auto c = Open(0);
  for (const char* name : {"a", "b", "c"}) AddCookie(*c, name, "1");
  auto& w = Window();
  w.MyProperty(0);
  w.NamesBox("c|a");
  Finish(w.ExportFilteredCookies_Click());
  EXPECT_EQ(P(0)->DCCKKEY(), "c|a");
  EXPECT_EQ(w.OutputBox(), P(0)->DCCK());
  EXPECT_NE(w.OutputBox().find("\"name\":\"a\""), std::string::npos);
  EXPECT_EQ(w.OutputBox().find("\"name\":\"b\""), std::string::npos);
}

TEST_F(CKwinTest, AReplyAfterTheWindowIsGoneTouchesNothing) {
  std::mutex gate;
  gate.lock();
  auto& w = Window([&gate](const CloudRequest&) {
    std::lock_guard hold(gate);
    return EncodeBase64(kList);
  });
  w.MyProperty(0);
  w.ImportCloudCookies_Click();
  std::thread release([&gate] { gate.unlock(); });
  release.join();
  window.reset();  // waits for the request; its reply is dropped
  dispatcher.RunUntilIdle();
  EXPECT_EQ(P(0)->DRCK(), "");
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(CKwinTest, TheExchangeSpeaksHttpsToARealServer) {
  testing::TestPki pki;
  SetHttpExtraCaFile(pki.ca_file());
  testing::LoopbackServer server({testing::ServerMode::kReply, testing::PlainResponse(EncodeBase64(kList))},
                                 pki.Issue({"IP:127.0.0.1"}));
  mytool.CloudCkUrl = server.Url("127.0.0.1", "/ck");
  auto c = Open(0);
  window = std::make_unique<CKwin>(mytool, host);
  window->MyProperty(0);
  window->InputBox("k+1");
  window->ImportCloudCookies_Click();
  RunUntilCloudIdle();
  Finish(window->UploadCloudCookies_Click());
  RunUntilCloudIdle();
  SetHttpExtraCaFile("");
  EXPECT_EQ(P(0)->DRCK(), kList);
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].rfind("GET /ck?key=k%2B1 HTTP/1.1\r\n", 0), 0u) << seen[0];
  EXPECT_EQ(seen[1].rfind("POST /ck HTTP/1.1\r\n", 0), 0u) << seen[1];
  EXPECT_NE(seen[1].find("\r\n\r\nkey=" + mytool.InstallId() + "_"), std::string::npos) << seen[1];
  EXPECT_EQ(window->OutputBox(), EncodeBase64(kList)) << "the service's reply is shown";
}

}  // namespace
}  // namespace ZorvWeb
