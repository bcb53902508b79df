// The browser control on the sim backend: registry, start, close, restart, refresh, clears.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <boost/json.hpp>
#include <cstdlib>
#include <ctime>

#include "browser/edge_control.h"
#include "browser/refresh_decision.h"
#include "platform/sim/sim_browser_environment.h"
#include "platform/sim/sim_processes.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using namespace std::chrono_literals;
using platform::sim::SimBrowserEnvironment;
using platform::sim::SimWebView;

namespace {

DlistHstringPtr Choice(std::int32_t index, std::string name = {}) {
  auto c = std::make_shared<DlistHstring>();
  c->Index(index);
  c->Name(std::move(name));
  return c;
}

platform::Dispatcher::WallTime Utc(int y, int mo, int d, int h, int mi) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

class EdgeControlTest : public ZorvWeb::testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    mytool.services.processes = &processes;
    SetProfiles(10, [&](EdgeControlModel& p, int i) {
      p.Url("https://page" + std::to_string(i) + ".test/");
    });
  }

  EdgeControlModelPtr P(int i) { return mytool.mdWiewMode->Items()->GetAt(static_cast<std::size_t>(i)); }

  EdgeControlPtr Make() { return EdgeControl::Create({&mytool, &launcher, false}); }
  // A control registered at `index`, its start run to the end.
  EdgeControlPtr Open(int index) {
    auto c = Make();
    c->Index(index);
    dispatcher.RunUntilIdle();
    return c;
  }
  SimBrowserEnvironment& Env(std::size_t n) { return *launcher.Launched().at(n); }
  SimWebView& View(const EdgeControl& c) { return static_cast<SimWebView&>(*c.Browser()); }
  void UseProxy(int i) {
    P(i)->Dl(true);
    P(i)->DlT(Choice(0, "HTTP"));
    P(i)->Dlid("10.0.0.1:8080");
  }
  std::vector<int> RunningForwarders() const { return processes.Running(); }

  platform::sim::SimProcesses processes;
  platform::sim::SimBrowserLauncher launcher{dispatcher};
};

}  // namespace

TEST_F(EdgeControlTest, IndexRegistersOnceAndStartsOnce) {
  auto c = Make();
  c->Index(3);
  c->Index(3);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(launcher.Launched().size(), 1u);
  EXPECT_TRUE(P(3)->IsOpen());
  EXPECT_EQ(mytool.LiveControl(3), c);

  // A second control for the same index finds a live entry and starts nothing.
  auto twin = Make();
  twin->Index(3);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(launcher.Launched().size(), 1u);
  EXPECT_EQ(mytool.LiveControl(3), c);
  EXPECT_EQ(twin->Index(), 3);
  EXPECT_FALSE(twin->OpenFlag());
}

TEST_F(EdgeControlTest, DeadEntriesCountAsAbsentAndLookupsNeverInsert) {
  auto a = Open(1);
  auto b = Open(4);
  auto c = Open(9);
  EXPECT_EQ(mytool.TabIndexOf(1), 0);
  EXPECT_EQ(mytool.TabIndexOf(4), 1);
  EXPECT_EQ(mytool.TabIndexOf(9), 2);
  EXPECT_EQ(mytool.TabIndexOf(5), -1);
  mytool.RestartProxy(5);
  mytool.ApplyCookies(5);
  mytool.ClearSiteData(5, true);
  EXPECT_EQ(mytool.LiveControl(5), nullptr);
  EXPECT_EQ(mytool.EdgeControls.size(), 3u);

  // The control of profile 4 goes away (its tab was dropped) without a close.
  b->CloseBrowser();
  b.reset();
  EXPECT_EQ(mytool.LiveControl(4), nullptr);
  EXPECT_EQ(mytool.TabIndexOf(4), -1);
  EXPECT_EQ(mytool.TabIndexOf(9), 1);  // only live entries count
  // A new control takes the dead entry's place and starts.
  auto again = Open(4);
  EXPECT_EQ(mytool.LiveControl(4), again);
  EXPECT_TRUE(again->OpenFlag());
  EXPECT_EQ(mytool.TabIndexOf(9), 2);
}

TEST_F(EdgeControlTest, CloseAllBrowsersClosesInOrderAndEmpties) {
  UseProxy(2);
  auto a = Open(2);
  auto b = Open(7);
  ASSERT_EQ(RunningForwarders().size(), 1u);
  mytool.CloseAllBrowsers(false);
  dispatcher.RunUntilIdle();
  EXPECT_TRUE(mytool.EdgeControls.empty());
  EXPECT_FALSE(P(2)->IsOpen());
  EXPECT_FALSE(P(7)->IsOpen());
  EXPECT_TRUE(RunningForwarders().empty());
  EXPECT_FALSE(Env(0).IsRunning());
  EXPECT_FALSE(Env(1).IsRunning());
  // Registered afresh, a control starts again.
  a->Index(2);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(launcher.Launched().size(), 3u);
  EXPECT_TRUE(P(2)->IsOpen());
}

TEST_F(EdgeControlTest, StartCarriesOutThePlanInOrder) {
  auto p = P(2);
  UseProxy(2);
  p->IsGpu(true);
  p->IsLang(true);
  p->Yy(Choice(0, "de"));
  p->IsUa(true);
  p->Ua("UA/2");
  p->Issjzw(true);
  p->Pt(Choice(4));
  p->Fy(true);
  p->Xxjc(true);
  mytool.Scripts[kExtraScript] = "EXTRA";
  mytool.Scripts[kFingerprintScript] = "FP'mynamee1'";
  mytool.Scripts[kPageMonitorScript] = "MON'myname1'";
  mytool.mdWiewMode->Width(400);
  mytool.mdWiewMode->Height(800);
  auto c = Open(2);
  ASSERT_TRUE(c->Browser());
  EXPECT_TRUE(p->IsOpen());
  EXPECT_EQ(p->Zsjzw(), "3");  // an empty seed becomes index + 1

  const auto& options = Env(0).Options();
  EXPECT_EQ(options.additional_browser_arguments, " --disable-gpu --lang=de --proxy-server=http://127.0.0.1:9402");
  EXPECT_EQ(options.user_data_folder, (app_dir / "data" / "3").string());
  EXPECT_TRUE(options.browser_extensions_enabled);
  EXPECT_NE(std::find(options.environment.begin(), options.environment.end(),
                      std::pair<std::string, std::string>{"LANGUAGE", "de"}),
            options.environment.end());

  // The forwarder: the four-field text, the local port 9402.
  ASSERT_EQ(RunningForwarders().size(), 1u);
  const auto& spawn = processes.All().at(RunningForwarders()[0]).request;
  EXPECT_EQ(spawn.args, (std::vector<std::string>{"-L", "http://127.0.0.1:9402", "-F", "http://10.0.0.1:8080"}));
  EXPECT_TRUE(c->ForwarderRunning());

  // Autofill, password saving and the languages are in the folder before the browser starts.
  const auto prefs = boost::json::parse(ZorvWeb::testing::ReadBytes(app_dir / "data/3/Default/Preferences")).as_object();
  EXPECT_EQ(prefs.at("credentials_enable_service"), true);
  EXPECT_EQ(prefs.at("autofill").at("profile_enabled"), true);
  EXPECT_EQ(prefs.at("intl").at("accept_languages"), "de");

  auto& view = View(*c);
  std::vector<std::string> names = view.CallNames();
  std::vector<std::string> wanted = {"SetGeneralAutofillEnabled", "SetPasswordAutosaveEnabled", "SetUserAgent",
                                     "CallDevToolsProtocolMethod", "CallDevToolsProtocolMethod",
                                     "CallDevToolsProtocolMethod", "CallDevToolsProtocolMethod",
                                     "AddScriptToExecuteOnDocumentCreated",
                                     "AddScriptToExecuteOnDocumentAndWorkerCreated",
                                     "AddScriptToExecuteOnDocumentCreated", "Navigate"};
  names.resize(std::min(names.size(), wanted.size()));
  EXPECT_EQ(names, wanted);
  std::vector<std::string> methods;
  for (const auto& call : view.CallsOf("CallDevToolsProtocolMethod")) methods.push_back(call.args.at(0));
  EXPECT_EQ(methods, (std::vector<std::string>{"Network.enable", "Emulation.setUserAgentOverride",
                                               "Emulation.setTouchEmulationEnabled",
                                               "Emulation.setDeviceMetricsOverride"}));
  EXPECT_EQ(view.DocumentScripts(), (std::vector<std::string>{"EXTRA", "FP'3'", "MON''"}));
  // Only the fingerprint reaches workers: the others expect a document.
  EXPECT_EQ(view.WorkerScripts(), (std::vector<std::string>{"FP'3'"}));
  EXPECT_EQ(view.Source(), "https://page2.test/");
  EXPECT_EQ(view.NewWindowRequested().Count(), 1u);
  // The language extension was written and added.
  const auto env_calls = Env(0).CallNames();
  EXPECT_EQ(std::count(env_calls.begin(), env_calls.end(), "AddBrowserExtension"), 1);
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(EdgeControlTest, AllSwitchesOffOpensTheUrlOnly) {
  P(0)->IsT(true);
  auto c = Open(0);
  auto& view = View(*c);
  EXPECT_EQ(view.CountOf("CallDevToolsProtocolMethod"), 0u);
  EXPECT_TRUE(view.DocumentScripts().empty());
  EXPECT_EQ(view.NewWindowRequested().Count(), 0u);  // IsT on: the browser opens them itself
  EXPECT_EQ(Env(0).Options().additional_browser_arguments, "");
  EXPECT_TRUE(RunningForwarders().empty());
  EXPECT_TRUE(P(0)->IsOpen());
}

TEST_F(EdgeControlTest, CloseStopsPageForwarderAndBrowser) {
  UseProxy(1);
  auto c = Open(1);
  auto view = std::static_pointer_cast<SimWebView>(c->Browser());
  int changes = 0;
  c->BrowserChanged().Add([&] { ++changes; });
  c->CloseBrowser();
  EXPECT_EQ(view->CallNames().back(), "Close");
  EXPECT_EQ(view->CallNames().end()[-2], "Stop");
  EXPECT_EQ(c->Browser(), nullptr);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(c->ForwarderRunning());
  EXPECT_TRUE(RunningForwarders().empty());
  EXPECT_FALSE(P(1)->IsOpen());
  EXPECT_FALSE(c->OpenFlag());
  dispatcher.RunUntilIdle();
  EXPECT_FALSE(Env(0).IsRunning());
  // Without a browser the page operations do nothing.
  c->BackButton_Click();
  c->UrlBox_KeyDown(EdgeControl::kEnterKey);
  c->Refresh();
  c->ClearSiteData();
  auto script = c->RunScriptAsync("1+1");
  dispatcher.RunUntilIdle();
  ASSERT_TRUE(script.Done());
  EXPECT_EQ(script.Result(), "");
  EXPECT_TRUE(Env(0).ClearedKinds().empty());
}

TEST_F(EdgeControlTest, RestartWaitsForTheOldBrowserToExit) {
  UseProxy(5);
  auto c = Open(5);
  const int old_forwarder = RunningForwarders().at(0);
  bool old_running_at_launch = true;
  // The second launch asks only after the old browser is gone.
  c->RestartBrowser();
  EXPECT_TRUE(Env(0).IsClosing());
  EXPECT_EQ(launcher.Launched().size(), 1u);
  dispatcher.RunUntil([&] { return launcher.Launched().size() == 2; }, 1s);
  ASSERT_EQ(launcher.Launched().size(), 2u);
  old_running_at_launch = Env(0).IsRunning();
  dispatcher.RunUntilIdle();
  EXPECT_FALSE(old_running_at_launch);
  const auto old_calls = Env(0).CallNames();
  EXPECT_EQ(std::count(old_calls.begin(), old_calls.end(), "Close"), 1);
  EXPECT_TRUE(Env(1).IsRunning());
  EXPECT_TRUE(P(5)->IsOpen());
  ASSERT_EQ(RunningForwarders().size(), 1u);
  EXPECT_NE(RunningForwarders()[0], old_forwarder);
  EXPECT_EQ(processes.All().at(RunningForwarders()[0]).request.args.at(1), "http://127.0.0.1:9405");
}

TEST_F(EdgeControlTest, ResetFingerprintClearsFirstThenRestarts) {
  for (int round = 0; round < 20; ++round) {
    auto c = Open(2);
    c->ResetFingerprint();
    int seed = 0;
    const auto& text = P(2)->Zsjzw();
    std::from_chars(text.data(), text.data() + text.size(), seed);
    EXPECT_GE(seed, 300);
    EXPECT_LE(seed, 400);
    auto& env = *launcher.Launched().back();
    // The browser stays until its site data is gone.
    EXPECT_FALSE(env.IsClosing());
    dispatcher.RunUntilIdle();
    EXPECT_EQ(env.ClearedKinds(), (std::vector<std::uint32_t>{platform::kDataAllSite}));
    const auto calls = env.CallNames();
    const auto clear = std::find(calls.begin(), calls.end(), "ClearBrowsingData");
    const auto close = std::find(calls.begin(), calls.end(), "Close");
    EXPECT_LT(clear, close);
    EXPECT_TRUE(launcher.Last()->IsRunning());
    EXPECT_NE(launcher.Last().get(), &env);
    c->CloseBrowser();
    mytool.CloseAllBrowsers(true);
    dispatcher.RunUntilIdle();
  }
}

TEST_F(EdgeControlTest, ClearsThroughTheRegistry) {
  auto c = Open(6);
  mytool.ClearSiteData(6, true);
  dispatcher.RunUntilIdle();
  mytool.ClearSiteData(6, false);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(Env(0).ClearedKinds(), (std::vector<std::uint32_t>{33055u, platform::kDataAllSite}));
  // A profile marked closed is left alone.
  P(6)->IsOpen(false);
  mytool.ClearSiteData(6, false);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(Env(0).ClearedKinds().size(), 2u);
}

TEST_F(EdgeControlTest, ApplyCkNeedsAChosenSet) {
  auto c = Open(3);
  P(3)->DRCK("old");
  P(3)->Ck(nullptr);
  mytool.ApplyCk(3);
  EXPECT_EQ(P(3)->DRCK(), "old");
  auto set = std::make_shared<DlistHstring>();
  set->Name2("[{\"name\":\"a\"}]");
  P(3)->Ck(set);
  mytool.ApplyCk(3);
  EXPECT_EQ(P(3)->DRCK(), "[{\"name\":\"a\"}]");
}

TEST_F(EdgeControlTest, StartProxyReplacesTheForwarderOnly) {
  UseProxy(8);
  auto c = Open(8);
  const int first = RunningForwarders().at(0);
  mytool.RestartAllProxies();
  ASSERT_EQ(RunningForwarders().size(), 1u);
  EXPECT_NE(RunningForwarders()[0], first);
  EXPECT_EQ(processes.All().at(RunningForwarders()[0]).request.args.at(1), "http://127.0.0.1:9408");
  EXPECT_EQ(launcher.Launched().size(), 1u);
  // The proxy switched off: the old forwarder ends and none starts.
  P(8)->Dl(false);
  mytool.RestartProxy(8);
  EXPECT_TRUE(RunningForwarders().empty());
  EXPECT_FALSE(c->ForwarderRunning());
  EXPECT_TRUE(Env(0).IsRunning());
}

TEST_F(EdgeControlTest, FailedStartsEndClosedWithOneMessage) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool proxy;
  };
  const std::vector<Case> cases = {
      {"no browser", [&] { launcher.FailNextLaunch("cannot start chromium: No such file or directory"); }, true},
      {"busy folder",
       [&] {
         platform::EnvironmentOptions o;
         o.user_data_folder = (app_dir / "data" / "1").string();
         auto t = launcher.CreateEnvironment(std::move(o));
         dispatcher.RunUntilIdle();
         ASSERT_TRUE(t.Done());
         t.Detach();
       },
       true},
      {"no forwarder", [&] { processes.FailNextSpawn(2); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mytool.CloseAllBrowsers(false);
    for (auto& env : launcher.Launched()) env->Close().Detach();
    dispatcher.RunUntilIdle();
    boxes.Clear();
    if (c.proxy) UseProxy(0);
    c.arrange();
    auto control = Open(0);
    EXPECT_FALSE(control->OpenFlag());
    EXPECT_EQ(control->Browser(), nullptr);
    EXPECT_FALSE(P(0)->IsOpen());
    EXPECT_TRUE(RunningForwarders().empty());
    EXPECT_EQ(boxes.Shown().size(), 1u);
    EXPECT_FALSE(control->LastStartError().empty());
    // The browser that holds the folder is not ours to end.
    if (std::string(c.name) == "busy folder") {
      EXPECT_TRUE(launcher.Last()->IsRunning());
    }
  }
}

TEST_F(EdgeControlTest, ForwarderThatCannotListenClosesTheStart) {
  UseProxy(0);
  auto c = Open(0);
  ASSERT_EQ(RunningForwarders().size(), 1u);
  processes.Exit(RunningForwarders()[0], 1);  // the port was taken
  dispatcher.RunFor(Tool::kForwarderStartWatch);
  dispatcher.RunUntilIdle();
  EXPECT_FALSE(c->OpenFlag());
  EXPECT_FALSE(P(0)->IsOpen());
  EXPECT_FALSE(Env(0).IsRunning());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].text.find("9400"), std::string::npos);
}

TEST_F(EdgeControlTest, AFailingPageStepEndsClosed) {
  // The page step fails (an address that is not a URI) after the browser and the forwarder
  // are up: both end.
  P(0)->Issjzw(true);
  P(0)->Pt(Choice(0));
  P(0)->Url("not an address");
  UseProxy(0);
  auto c = Open(0);
  ASSERT_EQ(launcher.Launched().size(), 1u);
  EXPECT_FALSE(c->OpenFlag());
  EXPECT_EQ(c->Browser(), nullptr);
  EXPECT_FALSE(Env(0).IsRunning());
  EXPECT_TRUE(RunningForwarders().empty());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_NE(boxes.Shown()[0].text.find("not an address"), std::string::npos);
}

TEST(RefreshDecision, DailyTriggerTable) {
  using browser::LocalClock;
  using browser::RefreshAction;
  browser::RefreshState s;
  s.daily_switch = s.profile_daily = true;
  s.daily_hour = 9;
  s.daily_minute = 30;
  const LocalDate today{2026, 12, 31};
  struct Case {
    LocalClock now;
    std::optional<LocalDate> last;
    bool daily_switch, profile_daily;
    RefreshAction want;
  };
  const Case cases[] = {
      {{today, 9, 30}, std::nullopt, true, true, RefreshAction::Nothing},
      {{today, 9, 31}, std::nullopt, true, true, RefreshAction::StartDailyTask},
      {{today, 9, 59}, std::nullopt, true, true, RefreshAction::StartDailyTask},
      {{today, 10, 31}, std::nullopt, true, true, RefreshAction::Nothing},
      {{today, 9, 45}, today, true, true, RefreshAction::Nothing},
      {{{2027, 1, 1}, 9, 31}, today, true, true, RefreshAction::StartDailyTask},
      {{today, 9, 31}, std::nullopt, false, true, RefreshAction::Nothing},
      {{today, 9, 31}, std::nullopt, true, false, RefreshAction::Nothing},
  };
  for (const auto& c : cases) {
    s.last_daily_task = c.last;
    s.daily_switch = c.daily_switch;
    s.profile_daily = c.profile_daily;
    EXPECT_EQ(browser::DecideRefresh(s, c.now), c.want) << c.now.hour << ":" << c.now.minute;
  }
}

TEST_F(EdgeControlTest, RefreshOnTheSimClock) {
  mytool.mdWiewMode->Dscl(true);
  mytool.mdWiewMode->Dscls(9);
  mytool.mdWiewMode->Dsclf(30);
  P(4)->IsAicl(true);
  auto c = Open(4);
  auto& view = View(*c);
  auto stamp = [&] { view.RaiseWebMessage("tick"); };
  struct Step {
    platform::Dispatcher::WallTime at;
    bool daily;  // the daily task starts here
  };
  const Step steps[] = {
      {Utc(2026, 12, 31, 9, 30), false}, {Utc(2026, 12, 31, 9, 31), true}, {Utc(2026, 12, 31, 9, 50), false},
      {Utc(2027, 1, 1, 9, 29), false},   {Utc(2027, 1, 1, 9, 31), true},   {Utc(2027, 1, 1, 9, 32), false},
  };
  for (const auto& step : steps) {
    dispatcher.SetWallClock(step.at);
    stamp();
    const auto before = c->LastDailyTaskDate();
    c->Refresh();
    EXPECT_EQ(c->LastDailyTaskDate() != before, step.daily);
    EXPECT_EQ(view.CountOf("Reload"), 0u);  // the page keeps reporting: no reload
  }
  EXPECT_EQ(c->LastDailyTaskDate(), (LocalDate{2027, 1, 1}));
}

TEST_F(EdgeControlTest, SilentPageReloadAfterOneMinute) {
  auto c = Open(0);
  auto& view = View(*c);
  view.RaiseWebMessage("hello");
  dispatcher.RunFor(59s);
  c->Refresh();
  EXPECT_EQ(view.CountOf("Reload"), 0u);
  dispatcher.RunFor(1s);
  c->Refresh();
  EXPECT_EQ(view.CountOf("Reload"), 1u);
  // The reload does not count as a message: the next refresh reloads again.
  c->Refresh();
  EXPECT_EQ(view.CountOf("Reload"), 2u);
  view.RaiseWebMessage("back");
  c->Refresh();
  EXPECT_EQ(view.CountOf("Reload"), 2u);
}

TEST_F(EdgeControlTest, PageButtonsAndScripts) {
  auto c = Open(0);
  auto& view = View(*c);
  c->BackButton_Click();
  EXPECT_EQ(view.CountOf("GoBack"), 0u);
  P(0)->Url("https://second.test/");
  c->UrlBox_KeyDown(EdgeControl::kEnterKey);
  EXPECT_EQ(view.Source(), "https://second.test/");
  P(0)->Url("not an address");
  c->UrlBox_KeyDown(EdgeControl::kEnterKey);
  c->UrlBox_KeyDown(65);
  EXPECT_EQ(view.Source(), "https://second.test/");
  c->BackButton_Click();
  EXPECT_EQ(view.Source(), "https://page0.test/");
  c->ForwardButton_Click();
  EXPECT_EQ(view.Source(), "https://second.test/");
  view.SetScriptResult("document.title", std::string("\"T\""));
  auto result = c->RunScriptAsync("document.title");
  dispatcher.RunUntilIdle();
  ASSERT_TRUE(result.Done());
  EXPECT_EQ(result.Result(), "\"T\"");
}

TEST_F(EdgeControlTest, CloseCallbacksPostAndOutliveNothing) {
  auto c = Open(0);
  c->CollectButtonContent("采集中");
  auto collect = c->TaskCloseCallback(ControlTask::Collect);
  auto daily = c->TaskCloseCallback(ControlTask::DailyTask);
  collect();
  daily();
  EXPECT_EQ(c->CollectButtonContent(), "采集中");  // posted, not run yet
  dispatcher.RunUntilIdle();
  EXPECT_EQ(c->CollectButtonContent(), EdgeControl::kCollectIdle);
  c->CollectButtonContent("采集中");
  collect();
  std::weak_ptr<EdgeControl> weak = c;
  c->CloseBrowser();
  c.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(dispatcher.RunUntilIdle() > 0, true);  // the posted work runs and finds no control
}

TEST_F(EdgeControlTest, RestartWhileTheFirstStartIsLaunching) {
  auto c = Make();
  c->Index(0);  // the start now waits for its browser
  c->RestartBrowser();
  c->RestartBrowser();
  dispatcher.RunUntilIdle();
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_TRUE(P(0)->IsOpen());
  int running = 0;
  for (const auto& env : launcher.Launched()) running += env->IsRunning() ? 1 : 0;
  EXPECT_EQ(running, 1);
  ASSERT_TRUE(c->Environment());
  EXPECT_TRUE(c->Environment()->IsRunning());
}

TEST_F(EdgeControlTest, ProfileExtensionsLoadWithoutTheGeneratedOne) {
  P(1)->Cj(true);
  const std::filesystem::path dir = mytool.GetExtensionDir(1);
  std::filesystem::create_directories(dir / "one");
  std::filesystem::create_directories(dir / "two");
  std::filesystem::create_directories(dir / "mys");
  ZorvWeb::testing::WriteBytes(dir / "file.txt", "x");
  auto c = Open(1);
  std::vector<std::string> loaded;
  for (const auto& call : Env(0).Calls()) {
    if (call.op == "AddBrowserExtension") loaded.push_back(call.args.at(0));
  }
  std::sort(loaded.begin(), loaded.end());
  EXPECT_EQ(loaded, (std::vector<std::string>{(dir / "one").string(), (dir / "two").string()}));
  EXPECT_TRUE(P(1)->IsOpen());
}

TEST_F(EdgeControlTest, PageScriptPagesMayReachTheLocalService) {
  P(2)->Xxjc(true);
  P(2)->Url("https://www.market.test:8443/im?x=1");
  auto c = Open(2);
  EXPECT_EQ(Env(0).Options().local_network_access_origins, (std::vector<std::string>{"https://www.market.test:8443"}));
  auto d = Open(3);  // no page script: no grant
  EXPECT_TRUE(Env(1).Options().local_network_access_origins.empty());
}
