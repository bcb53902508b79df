#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "tool/http/loopback_server.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_shell.h"
#include "platform/sim/sim_web_view.h"
#include "platform/sim/sim_window_host.h"
#include "tool/tool_fixture.h"
#include "windows/window_e.h"

namespace ZorvWeb {
namespace {

using platform::Rect;
using platform::sim::SimShell;
using platform::sim::SimWebView;
using platform::sim::SimWindowHost;

// A browser control that only records what it was asked.
class RecordingControl final : public IEdgeControl {
 public:
  explicit RecordingControl(std::int32_t index) : index_(index) {}
  std::int32_t Index() const override { return index_; }
  void Index(std::int32_t value) override { index_ = value; }
  void RestartBrowser() override { calls.push_back("RestartBrowser"); }
  void InitWebView() override {}
  void CloseBrowser() override { calls.push_back("CloseBrowser"); }
  void ExportCookies() override {}
  platform::Task<void> ExportCookiesAsync() override { co_return; }
  void DrCk() override { calls.push_back("DrCk"); }
  void Refresh() override { calls.push_back("Refresh"); }
  void ResetFingerprint() override { calls.push_back("ResetFingerprint"); }
  void ClearSiteData() override { calls.push_back("ClearSiteData"); }
  void ClearStorage() override { calls.push_back("ClearStorage"); }
  void ShowFavorites() override {}
  void StartProxy() override {
    calls.push_back("StartProxy");
    if (fail_proxy_start) throw std::runtime_error("bad proxy line");
  }
  void Dscl() override {}
  void Polish() override {}
  void qudogaochuizifh() override {}
  DWiewModePtr mdWiewMode() const override { return mytool.mdWiewMode; }
  VectorPtr<DlistHstring> PTItems() const override { return mytool.mdWiewMode->PTItems(); }
  platform::Task<std::string> RunScriptAsync(std::string) override { co_return std::string(); }

  std::vector<std::string> calls;
  bool fail_proxy_start = false;

 private:
  std::int32_t index_;
};

constexpr const char* kCookies = R"([{"name":"sid","value":"a+b/c=","domain":".shop.test","path":"/","httpOnly":true,"secure":true}])";

class WindowETest : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    mytool.mdWiewMode = std::make_shared<DWiewMode>();
    mytool.DataFile = (app_dir / "d.d").string();
    hooks.select_tab = [this](std::int32_t tab) { selected_tabs.push_back(tab); };
    hooks.make_cookie_window = [this] { events.push_back("make cookie window"); };
    hooks.close_cookie_window = [this] { events.push_back("close cookie window"); };
    hooks.show_cookie_window = [this](std::int32_t p) { events.push_back("cookie window " + std::to_string(p)); };
    hooks.show_script_editor = [this](std::int32_t p) { events.push_back("script editor " + std::to_string(p)); };
  }

  void AddProfiles(int n) {
    for (int i = 0; i < n; ++i) {
      auto p = std::make_shared<EdgeControlModel>();
      p->Title("p" + std::to_string(i));
      p->IsE(true);
      mytool.mdWiewMode->Items()->Append(p);
    }
    mytool.EnsureProfiles();
  }
  // Runs the loop until a message box is shown by work that ends on a thread of its own.
  bool WaitForMessage() {
    for (int i = 0; i < 1200 && boxes.Shown().empty(); ++i) {
      dispatcher.RunUntilIdle();
      if (boxes.Shown().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return !boxes.Shown().empty();
  }
  EdgeControlModelPtr At(std::size_t i) { return mytool.mdWiewMode->Items()->GetAt(i); }
  std::vector<std::int32_t> Indexes() {
    std::vector<std::int32_t> out;
    for (const auto& p : *mytool.mdWiewMode->Items()) out.push_back(p->Index());
    return out;
  }
  // An open browser for the profile at `i`.
  std::shared_ptr<RecordingControl> Open(std::int32_t i) {
    auto control = std::make_shared<RecordingControl>(i);
    controls.push_back(control);
    mytool.EdgeControls[i] = control;
    At(static_cast<std::size_t>(i))->IsOpen(true);
    return control;
  }

  SimWindowHost host;
  SimShell shell;
  WindowEHooks hooks;
  std::vector<std::int32_t> selected_tabs;
  std::vector<std::string> events;
  std::vector<std::shared_ptr<RecordingControl>> controls;
};

TEST_F(WindowETest, DeletingTheFourthOfSixRenumbersTheRestAndTheyTakeOverTheFolders) {
  AddProfiles(6);
  auto open = Open(1);
  WindowE window(mytool, host, shell, hooks);
  const auto fifth = At(4);

  window.DeleteProfile_Click(3);

  EXPECT_EQ(Indexes(), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(fifth->Index(), 3);
  EXPECT_EQ(fifth->Path(), "4");  // the deleted profile's folder
  EXPECT_EQ(At(3), fifth);
  for (const auto& p : *mytool.mdWiewMode->Items()) EXPECT_FALSE(p->IsE());
  EXPECT_TRUE(mytool.EdgeControls.empty());
  EXPECT_EQ(open->calls, std::vector<std::string>{"CloseBrowser"});
  EXPECT_TRUE(mytool.mdWiewMode->ItemsE()->Empty());
  EXPECT_EQ(selected_tabs, std::vector<std::int32_t>{0});
  // Saved before the removal: the file still holds the deleted profile.
  const std::string saved = testing::ReadBytes(app_dir / "d.d");
  EXPECT_NE(saved.find("\"p3\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"p5\""), std::string::npos) << saved;
}

TEST_F(WindowETest, TheFirstProfileAndPositionsOutsideTheListAreNeverDeleted) {
  AddProfiles(3);
  WindowE window(mytool, host, shell, hooks);
  for (std::int32_t i : {0, 3, -1}) window.DeleteProfile_Click(i);
  EXPECT_EQ(Indexes(), (std::vector<std::int32_t>{0, 1, 2}));
  for (const auto& p : *mytool.mdWiewMode->Items()) EXPECT_TRUE(p->IsE());
  EXPECT_FALSE(std::filesystem::exists(app_dir / "d.d"));
}

TEST_F(WindowETest, FiveCopiesGoToTheEndNumberedOnwards) {
  AddProfiles(2);
  At(0)->Url("https://shop.test/");
  At(0)->Dlid("1.2.3.4|80| | ");
  WindowE window(mytool, host, shell, hooks);
  window.AddCopies_Click(0);
  EXPECT_EQ(Indexes(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(At(1)->Title(), "p1");
  for (std::size_t i = 2; i < 7; ++i) {
    EXPECT_EQ(At(i)->Title(), "p0");
    EXPECT_EQ(At(i)->Url(), "https://shop.test/");
    EXPECT_EQ(At(i)->Dlid(), "1.2.3.4|80| | ");
    EXPECT_NE(At(i), At(0));
  }
}

TEST_F(WindowETest, SelectAllClearsThenSetsAndOpensNothing) {
  AddProfiles(3);
  At(1)->IsE(false);
  WindowE window(mytool, host, shell, hooks);
  window.SelectAll_Click();
  for (const auto& p : *mytool.mdWiewMode->Items()) EXPECT_FALSE(p->IsE());
  window.SelectAll_Click();
  for (const auto& p : *mytool.mdWiewMode->Items()) EXPECT_TRUE(p->IsE());
  EXPECT_FALSE(window.SelectAllState());
  EXPECT_TRUE(selected_tabs.empty());
}

TEST_F(WindowETest, AddingACookieSetChecksLengthThenName) {
  WindowE window(mytool, host, shell, hooks);
  struct Case {
    std::string name, cookies;
    bool added;
    std::string message;
  };
  const Case cases[] = {
      {"a", "xx", false, WindowE::kNameTooShort},  {"ab", "x", false, WindowE::kNameTooShort},
      {"店", "xx", false, WindowE::kNameTooShort}, {"ab", "xx", true, ""},
      {"ab", "yy", false, WindowE::kAlreadyThere}, {"AB", "xx", true, ""},
      {"店铺", "[]", true, ""},
  };
  for (const auto& c : cases) {
    boxes.Clear();
    EXPECT_EQ(window.AddCookieSet_Click(c.name, c.cookies), c.added) << c.name;
    EXPECT_EQ(MessageTexts(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
  const auto& sets = *mytool.mdWiewMode->CKItems();
  ASSERT_EQ(sets.Size(), 3u);
  EXPECT_EQ(sets.GetAt(0)->Name2(), "xx");
  EXPECT_EQ(sets.GetAt(1)->Name(), "AB");
  window.RemoveCookieSet_Click(std::nullopt);
  window.RemoveCookieSet_Click(7);
  EXPECT_EQ(sets.Size(), 3u);
  window.RemoveCookieSet_Click(1);
  EXPECT_EQ(sets.GetAt(1)->Name(), "店铺");
  window.ClearCookieSets_Click();
  EXPECT_TRUE(sets.Empty());
  window.RemoveCookieSet_Click(0);
}

TEST_F(WindowETest, CookieSetImportStopsAtTheFirstBadElementAndKeepsWhatCameBefore) {
  struct Case {
    std::string text;
    std::vector<std::string> names;  // after the existing "old"
  };
  const Case cases[] = {
      {R"([{"Name":"a","Name2":"1","x":2},{"Name":"old","Name2":"2"}])", {"a", "old"}},
      {R"([{"Name":"a","Name2":"1"},{"Name":"b"},{"Name":"c","Name2":"3"}])", {"a"}},
      {R"([{"Name":"a","Name2":"1"},["b","2"],{"Name":"c","Name2":"3"}])", {"a"}},
      {R"([{"Name":"a","Name2":7}])", {}},
      {R"({"Name":"a","Name2":"1"})", {}},
      {R"([{"Name":"a","Name2":"1"})", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    mytool.mdWiewMode->CKItems()->Clear();
    WindowE window(mytool, host, shell, hooks);
    window.AddCookieSet_Click("old", "xx");
    testing::WriteBytes(app_dir / "sets.json", c.text);
    picker.Answer(app_dir / "sets.json");
    window.ImportCookieSets_Click();
    dispatcher.RunUntilIdle();
    std::vector<std::string> names;
    for (const auto& s : *mytool.mdWiewMode->CKItems()) names.push_back(s->Name());
    std::vector<std::string> expected{"old"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(names, expected) << c.text;
    EXPECT_TRUE(MessageTexts().empty());
  }
}

TEST_F(WindowETest, CookieSetExportIsCompactNameThenName2) {
  WindowE window(mytool, host, shell, hooks);
  EXPECT_EQ(WindowE::CookieSetListText(*mytool.mdWiewMode->CKItems()), "[]");
  window.AddCookieSet_Click("店铺一", kCookies);
  window.AddCookieSet_Click("b\"c", "x\ny");
  picker.Answer(app_dir / "out.json");
  window.ExportCookieSets_Click();
  dispatcher.RunUntilIdle();
  const std::string written = testing::ReadBytes(app_dir / "out.json");
  const std::string expected = std::string(R"([{"Name":"店铺一","Name2":")") +
                               R"([{\"name\":\"sid\",\"value\":\"a+b/c=\",\"domain\":\".shop.test\",\"path\":\"/\",\"httpOnly\":true,\"secure\":true}]"},)" +
                               R"({"Name":"b\"c","Name2":"x\ny"}])";
  EXPECT_EQ(written, expected);
  // And it reads back as the same list.
  auto again = MakeVector<DlistHstring>();
  EXPECT_EQ(WindowE::ImportCookieSetList(written, *again), 2u);
  EXPECT_EQ(again->GetAt(0)->Name2(), kCookies);
  EXPECT_EQ(again->GetAt(1)->Name(), "b\"c");
}

TEST_F(WindowETest, IntegerBoxesKeepTheOldValueOnBadText) {
  WindowE window(mytool, host, shell, hooks);
  using Box = WindowE::IntegerBox;
  mytool.mdWiewMode->Width(300);
  mytool.mdWiewMode->Dssxipc(60);
  struct Case {
    Box box;
    std::string text;
    std::int32_t stored;
  };
  const Case cases[] = {
      {Box::Width, "480", 480},          {Box::Width, "48o", 480},        {Box::Width, "", 480},
      {Box::Width, "2147483648", 480},   {Box::Width, " 512 ", 512},      {Box::Width, "1.5", 512},
      {Box::Height, "-20", -20},         {Box::Height, "+30", 30},        {Box::Ccount, "2147483647", 2147483647},
      {Box::Ccount, "１２", 2147483647}, {Box::Dssxipc, "10", 60},        {Box::Dssxipc, "11", 11},
      {Box::Dssxipc, "abc", 11},
  };
  for (const auto& c : cases) {
    window.IntegerBox_Committed(c.box, c.text);
    EXPECT_EQ(window.IntegerBoxValue(c.box), c.stored) << c.text;
  }
}

TEST_F(WindowETest, NoticeViewKeepsOnlyTheNoticePageAndOpensWebLinksOutside) {
  mytool.NoticeUrl = "http://127.0.0.1:8080/notice.html";
  WindowE window(mytool, host, shell, hooks);
  auto view = std::make_shared<SimWebView>(dispatcher, platform::ViewPlacement::OwnWindow,
                                           std::weak_ptr<platform::sim::SimBrowserEnvironment>());
  window.SetNoticeView(view);
  EXPECT_EQ(view->CountOf("Navigate"), 0u);  // watched only from the first activation
  host.Activate();
  dispatcher.RunUntilIdle();
  EXPECT_EQ(events, std::vector<std::string>{"make cookie window"});
  EXPECT_EQ(view->Source(), mytool.NoticeUrl);

  struct Case {
    std::string uri;
    bool stays;
    bool opened_outside;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/notice.html", true, false},
      {"http://127.0.0.1:8080/notice.html#top", false, true},
      {"https://shop.test/offer", false, true},
      {"HTTPS://shop.test/UP", false, false},  // the shell takes lower-case web schemes only
      {"file:///etc/passwd", false, false},
      {"ms-settings:display", false, false},
      {"javascript:alert(1)", false, false},
  };
  for (const auto& c : cases) {
    shell.opened.clear();
    view->PageNavigates(mytool.NoticeUrl);
    EXPECT_EQ(view->PageNavigates(c.uri), c.stays) << c.uri;
    EXPECT_EQ(view->Source(), mytool.NoticeUrl) << c.uri;
    EXPECT_EQ(shell.opened, c.opened_outside ? std::vector<std::string>{c.uri} : std::vector<std::string>{}) << c.uri;
  }
  shell.opened.clear();
  EXPECT_TRUE(view->RaiseNewWindow("https://shop.test/new"));
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://shop.test/new"});
}

TEST_F(WindowETest, TheNoticeViewIsAskedForOnceAndOnlyWithAnAddress) {
  int asked = 0;
  hooks.make_notice_view = [&] { ++asked; };
  WindowE window(mytool, host, shell, hooks);
  host.Activate();
  dispatcher.RunUntilIdle();
  EXPECT_EQ(asked, 0);
  mytool.NoticeUrl = "https://notice.test/n.html";
  host.Activate();
  host.Activate();
  EXPECT_EQ(asked, 1);
}

TEST_F(WindowETest, WithoutANoticeAddressEveryNavigationGoesOutside) {
  WindowE window(mytool, host, shell, hooks);
  host.Activate();
  dispatcher.RunUntilIdle();
  auto view = std::make_shared<SimWebView>(dispatcher, platform::ViewPlacement::OwnWindow,
                                           std::weak_ptr<platform::sim::SimBrowserEnvironment>());
  window.SetNoticeView(view);
  EXPECT_EQ(view->CountOf("Navigate"), 0u);
  EXPECT_FALSE(view->PageNavigates("https://shop.test/"));
  EXPECT_EQ(view->Source(), "");
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://shop.test/"});
  EXPECT_TRUE(view->Navigate("https://shop.test/b"));
  EXPECT_EQ(view->Source(), "");
}

TEST_F(WindowETest, ImportCookiesSaysSuccessOnlyWhenTheCookiesWentIn) {
  AddProfiles(2);
  WindowE window(mytool, host, shell, hooks);
  At(1)->IsE(false);
  At(1)->DCCK(kCookies);
  window.ImportCookies_Click(1);  // not shown: nothing, not even a message
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(At(1)->DRCK(), "");

  At(1)->IsE(true);
  window.ImportCookies_Click(1);  // no open browser
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{WindowE::kBrowserNotOpen});
  EXPECT_EQ(At(1)->DRCK(), "");

  auto control = Open(1);
  boxes.Clear();
  At(1)->DCCK("not a list");
  window.ImportCookies_Click(1);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{WindowE::kCookieTextUnreadable});
  EXPECT_TRUE(control->calls.empty());  // the cookies it has are not cleared for nothing

  boxes.Clear();
  At(1)->DCCK(kCookies);
  window.ImportCookies_Click(1);
  EXPECT_EQ(At(1)->DRCK(), kCookies);
  EXPECT_EQ(control->calls, (std::vector<std::string>{"ClearSiteData", "DrCk", "Refresh"}));
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{WindowE::kCookiesImported});
  EXPECT_EQ(boxes.Shown().back().flags, platform::kMbIconWarning);
  EXPECT_EQ(selected_tabs, std::vector<std::int32_t>{0});
}

TEST_F(WindowETest, ApplyingACookieSetNeedsAnOpenBrowserAndAReadableSet) {
  AddProfiles(1);
  WindowE window(mytool, host, shell, hooks);
  window.ApplyCookieSet_Click(0);
  auto control = Open(0);
  window.ApplyCookieSet_Click(0);
  At(0)->Ck(DlistHstring::Make("bad", 0, "{}"));
  window.ApplyCookieSet_Click(0);
  EXPECT_TRUE(control->calls.empty());
  At(0)->Ck(DlistHstring::Make("good", 0, kCookies));
  window.ApplyCookieSet_Click(0);
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{WindowE::kBrowserNotOpen, WindowE::kNoCookieSetChosen,
                                                      WindowE::kCookieTextUnreadable, WindowE::kCookieSetApplied}));
  EXPECT_EQ(At(0)->DRCK(), kCookies);
  EXPECT_EQ(control->calls, (std::vector<std::string>{"ClearSiteData", "DrCk"}));
}

TEST_F(WindowETest, RestartProxySaysSwitchedOnlyForARunningProxy) {
  AddProfiles(2);
  WindowE window(mytool, host, shell, hooks);
  window.RestartProxy_Click(1);
  auto control = Open(1);
  window.RestartProxy_Click(1);  // open, but without a proxy
  At(1)->Dl(true);
  window.RestartProxy_Click(1);
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{WindowE::kProxyNotRunning, WindowE::kProxyNotRunning,
                                                      WindowE::kIpSwitched}));
  EXPECT_EQ(control->calls, (std::vector<std::string>{"StartProxy", "StartProxy"}));
  EXPECT_EQ(selected_tabs, (std::vector<std::int32_t>{-1, 0, 0}));
}

TEST_F(WindowETest, SwitchIpSaysSwitchedOnlyWhenTheSourceGaveANewProxy) {
  testing::LoopbackServer fresh(testing::ServerScript{.response = testing::PlainResponse("5.6.7.8|8080|u|p\r\n")});
  testing::LoopbackServer same(testing::ServerScript{.response = testing::PlainResponse("1.2.3.4|80| | \r\n")});
  testing::LoopbackServer failing(testing::ServerScript{.response = testing::PlainResponse("x", "500 Internal Server Error")});
  struct Case {
    std::string source;
    std::string proxy_after;
    std::string message;
  };
  const Case cases[] = {
      {failing.Url(), "1.2.3.4|80| | ", WindowE::kNoNewProxy},
      {same.Url(), "1.2.3.4|80| | ", WindowE::kNoNewProxy},
      {fresh.Url(), "5.6.7.8|8080|u|p", WindowE::kIpSwitched},
  };
  AddProfiles(1);
  auto control = Open(0);
  At(0)->Dl(true);
  WindowE window(mytool, host, shell, hooks);
  for (const auto& c : cases) {
    boxes.Clear();
    control->calls.clear();
    At(0)->Dlid("1.2.3.4|80| | ");
    mytool.mdWiewMode->HttpSlist(c.source);
    window.SwitchIp_Click(0);
    // The source is asked on a thread of its own; its answer comes back through the loop.
    for (int i = 0; i < 400 && MessageTexts().empty(); ++i) {
      dispatcher.RunUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message}) << c.source;
    EXPECT_EQ(At(0)->Dlid(), c.proxy_after);
    EXPECT_EQ(control->calls, std::vector<std::string>{"StartProxy"});  // the forwarder restarts either way
  }
  mytool.EndProxyWork();
}

TEST_F(WindowETest, BatchProxiesFillTheShownProfilesThenRestartEveryOpenForwarder) {
  testing::LoopbackServer source(testing::ServerScript{.response = testing::PlainResponse("1.1.1.1|81| | \r\n2.2.2.2|82| | \r\n")});
  struct Case {
    bool fail_start;
    std::vector<std::string> messages;
  };
  const Case cases[] = {{false, {}}, {true, {WindowE::kBadProxyFormat}}};
  for (const auto& c : cases) {
    mytool.mdWiewMode->Items()->Clear();
    mytool.EdgeControls.clear();
    controls.clear();
    boxes.Clear();
    AddProfiles(3);
    At(1)->IsE(false);
    At(1)->Dlid("kept");
    auto open = Open(2);
    open->fail_proxy_start = c.fail_start;
    mytool.mdWiewMode->HttpSlist(source.Url());
    WindowE window(mytool, host, shell, hooks);
    window.FetchProxies_Click();
    // The source is asked on a thread of its own; the lines and the restart come back through the loop.
    for (int i = 0; i < 400 && open->calls.empty(); ++i) {
      dispatcher.RunUntilIdle();
      if (open->calls.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    dispatcher.RunUntilIdle();
    EXPECT_EQ(At(0)->Dlid(), "1.1.1.1|81| | ");
    EXPECT_EQ(At(1)->Dlid(), "kept") << "a hidden profile gets no line";
    EXPECT_EQ(At(2)->Dlid(), "2.2.2.2|82| | ");
    EXPECT_EQ(open->calls, std::vector<std::string>{"StartProxy"}) << "restarted once the lines are in";
    EXPECT_EQ(MessageTexts(), c.messages);
  }
  mytool.EndProxyWork();
}

TEST_F(WindowETest, ANewUserAgentFollowsThePlatformAndWaitsForTheNextStart) {
  mytool.InitOptionLists();
  AddProfiles(2);
  const auto pts = mytool.mdWiewMode->PTItems();
  ASSERT_GE(pts->Size(), 6u);
  auto open = Open(1);
  WindowE window(mytool, host, shell, hooks);
  struct Case {
    std::size_t pt;
    const char* marker;
  };
  for (const Case c : {Case{4, "Android"}, Case{5, "iPhone"}, Case{2, "Macintosh"}}) {
    At(1)->Pt(pts->GetAt(c.pt));
    At(1)->Ua("old");
    window.NewUa_Click(1);
    EXPECT_NE(At(1)->Ua().find(c.marker), std::string::npos) << At(1)->Ua();
  }
  EXPECT_TRUE(open->calls.empty()) << "the browser keeps running with its old agent";
  const std::string before(At(0)->Ua());
  window.NewUa_Click(7);
  EXPECT_EQ(std::string(At(0)->Ua()), before);
}

TEST_F(WindowETest, EndingForwardersEndsOnlyThisInstallationsOwn) {
  platform::sim::SimProcesses processes;
  mytool.services.processes = &processes;
  auto spawn = [&](const std::string& executable) {
    platform::SpawnRequest request;
    request.executable = executable;
    return processes.Spawn(request).pid;
  };
  const int ours = spawn(mytool.ProxyHelperPath());
  const int other = spawn("/opt/elsewhere/qudo");
  WindowE window(mytool, host, shell, hooks);
  window.KillForwarders_Click();
  EXPECT_EQ(processes.Running(), std::vector<int>{other});
  EXPECT_TRUE(processes.All().at(ours).ended_in_background);
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{WindowE::ForwardersEndedText(1)});
  EXPECT_EQ(boxes.Shown()[0].flags, platform::kMbIconInformation);
  // None left: the user is told that nothing was ended.
  boxes.Clear();
  window.KillForwarders_Click();
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{WindowE::kNoForwarders});
  EXPECT_EQ(processes.Running(), std::vector<int>{other});
  mytool.EndProxyWork();
  mytool.services.processes = nullptr;
}

// Processes whose background ends are over only when the test says so.
class HeldProcesses final : public platform::Processes {
 public:
  platform::SpawnResult Spawn(const platform::SpawnRequest& request) override { return sim.Spawn(request); }
  std::optional<int> ExitCode(int pid) override { return sim.ExitCode(pid); }
  bool Terminate(int pid) override { return sim.Terminate(pid); }
  bool TerminateInBackground(int pid) override { return sim.TerminateInBackground(pid); }
  void WaitForBackgroundEnds() override {
    waiting.set_value();
    release_future.wait();
  }
  ~HeldProcesses() override { Release(); }
  void Release() {
    if (!released) release.set_value();
    released = true;
  }
  // Starts `n` forwarders of this installation.
  void SpawnForwarders(int n) {
    platform::SpawnRequest request;
    request.executable = mytool.ProxyHelperPath();
    for (int i = 0; i < n; ++i) sim.Spawn(request);
  }
  bool WaitsNow() { return waiting.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready; }
  int TerminateAllOf(const std::string& executable) override { return sim.TerminateAllOf(executable); }

  platform::sim::SimProcesses sim;
  std::promise<void> waiting;
  std::promise<void> release;
  std::shared_future<void> release_future = release.get_future().share();
  bool released = false;
};

TEST_F(WindowETest, EndingForwardersLeavesTheUiThreadFreeAndTellsWhenTheyAreGone) {
  HeldProcesses processes;
  mytool.services.processes = &processes;
  processes.SpawnForwarders(2);
  WindowE window(mytool, host, shell, hooks);
  int changes = 0;
  window.OnEndingForwardersChanged([&] { ++changes; });
  window.KillForwarders_Click();  // returns while the wait goes on
  EXPECT_TRUE(window.EndingForwarders());
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(processes.WaitsNow());
  window.KillForwarders_Click();  // a second click while they end starts nothing more
  dispatcher.RunUntilIdle();
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(window.EndingForwarders());
  processes.Release();
  ASSERT_TRUE(WaitForMessage());
  EXPECT_FALSE(window.EndingForwarders());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{WindowE::ForwardersEndedText(2)});
  mytool.EndProxyWork();
  mytool.services.processes = nullptr;
}

TEST_F(WindowETest, AnEndOfForwardersStillGoingAtTheExitTellsNothing) {
  HeldProcesses processes;
  mytool.services.processes = &processes;
  processes.SpawnForwarders(1);
  WindowE window(mytool, host, shell, hooks);
  window.KillForwarders_Click();
  ASSERT_TRUE(processes.WaitsNow());
  processes.Release();
  mytool.EndProxyWork();  // waits for the end, whose answer may already be queued
  dispatcher.RunUntilIdle();
  EXPECT_TRUE(MessageTexts().empty());
  mytool.services.processes = nullptr;
}

TEST_F(WindowETest, ClearingActsOnlyOnAShownProfileAndReloadsItsPage) {
  AddProfiles(2);
  auto control = Open(1);
  WindowE window(mytool, host, shell, hooks);
  At(1)->IsE(false);
  window.ClearSiteData_Click(1);
  window.ClearStorage_Click(1);
  EXPECT_TRUE(control->calls.empty());
  At(1)->IsE(true);
  window.ClearSiteData_Click(1);
  window.ClearStorage_Click(1);
  window.NewFingerprint_Click(1);
  window.NewFingerprint_Click(0);  // no browser: only the tab selection, which finds none
  EXPECT_EQ(control->calls, (std::vector<std::string>{"ClearSiteData", "Refresh", "ClearStorage", "Refresh", "ResetFingerprint"}));
  EXPECT_EQ(selected_tabs, (std::vector<std::int32_t>{0, 0, 0, -1}));
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(WindowETest, ScriptSetMenuFollowsTheListAndSetsTheName) {
  AddProfiles(2);
  auto sets = MakeVector<Jctext>();
  for (const char* name : {"一", "二", "三"}) {
    auto set = std::make_shared<Jctext>();
    set->JSName(name);
    sets->Append(set);
  }
  mytool.mdWiewMode->JctextItems(sets);
  WindowE window(mytool, host, shell, hooks);
  EXPECT_EQ(window.ScriptSetMenu(), (std::vector<std::string>{"一", "二", "三"}));
  EXPECT_EQ(At(1)->JSName(), kNoScriptName);
  window.ScriptSetItem_Click(1, 2);
  EXPECT_EQ(At(1)->JSName(), "三");
  window.ScriptSetItem_Click(1, 3);
  window.ScriptSetItem_Click(1, -1);
  EXPECT_EQ(At(1)->JSName(), "三");
  window.ScriptManager_Click(1);
  window.CookieWindow_Click(0);
  window.CookieWindow_Click(5);
  EXPECT_EQ(events, (std::vector<std::string>{"script editor 1", "cookie window 0"}));
}

TEST_F(WindowETest, ApplySelectsTheFirstTabOnlyInTheTabLayout) {
  AddProfiles(3);
  At(1)->IsE(false);
  WindowE window(mytool, host, shell, hooks);
  mytool.MultiScreen = true;
  window.Apply_Click();
  EXPECT_TRUE(selected_tabs.empty());
  EXPECT_EQ(mytool.mdWiewMode->ItemsE()->Size(), 2u);
  mytool.MultiScreen = false;
  window.Apply_Click();
  EXPECT_EQ(selected_tabs, std::vector<std::int32_t>{0});
  EXPECT_TRUE(std::filesystem::exists(app_dir / "d.d"));
}

TEST_F(WindowETest, FirstActivationCentresAndClosingHidesSavesAndExitCloses) {
  SimWindowHost wide({1920, 40, 2560, 1400});
  WindowE window(mytool, wide, shell, hooks);
  wide.Activate();
  EXPECT_EQ(wide.Bounds(), (Rect{2280, 340, 1840, 800}));
  dispatcher.RunUntilIdle();
  window.SelectAll_Click();
  mytool.mdWiewMode->Ccount(7);
  wide.UserCloses();
  EXPECT_FALSE(wide.IsClosed());
  EXPECT_FALSE(wide.IsVisible());
  EXPECT_NE(testing::ReadBytes(app_dir / "d.d").find("\"Ccount\":\"7\""), std::string::npos);
  wide.Activate();
  dispatcher.RunUntilIdle();
  EXPECT_TRUE(window.SelectAllState());
  EXPECT_EQ(events, std::vector<std::string>{"make cookie window"});

  auto view = std::make_shared<SimWebView>(dispatcher, platform::ViewPlacement::OwnWindow,
                                           std::weak_ptr<platform::sim::SimBrowserEnvironment>());
  window.SetNoticeView(view);
  std::filesystem::remove(app_dir / "d.d");
  window.CloseWindow(true);
  EXPECT_TRUE(wide.IsClosed());
  EXPECT_TRUE(view->IsClosed());
  EXPECT_EQ(view->CountOf("Stop"), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"make cookie window", "close cookie window"}));
  EXPECT_TRUE(std::filesystem::exists(app_dir / "d.d"));
}

TEST_F(WindowETest, ABadModelImportChangesNothing) {
  AddProfiles(2);
  WindowE window(mytool, host, shell, hooks);
  const std::string before = mytool.ToJson();
  testing::WriteBytes(app_dir / "bad.json", R"({"Width":"5","sj":[{"Title":"x"}],)");
  picker.Answer(app_dir / "bad.json");
  window.ImportModel_Click();
  dispatcher.RunUntilIdle();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{kImportFailed});
  EXPECT_EQ(mytool.ToJson(), before);

  picker.Answer(app_dir / "model.json");
  window.ExportModel_Click();
  dispatcher.RunUntilIdle();
  At(0)->Title("changed");
  picker.Answer(app_dir / "model.json");
  window.ImportModel_Click();
  dispatcher.RunUntilIdle();
  EXPECT_EQ(At(0)->Title(), "p0");
}

}  // namespace
}  // namespace ZorvWeb
