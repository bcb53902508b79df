// Task windows on the sim backend: the four starters, the window's page and placement, the
// close rules, the collect count, the shipping guard and the daily task.

#include <gtest/gtest.h>

#include "automation/task_address.h"
#include "browser/edge_control.h"
#include "platform/sim/sim_browser_environment.h"
#include "platform/sim/sim_processes.h"
#include "tool/tool_fixture.h"
#include "windows/sim_task_windows.h"

using namespace std::chrono_literals;

namespace ZorvWeb {
namespace {

using platform::Rect;
using platform::sim::SimWebView;

constexpr const char* kHelper = "HELPER(vrelk_INDEX,ISZTLTS,ISZTFHS);";

class TaskWindowTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    mytool.services.processes = &processes;
    mytool.Scripts[kPageHelperScript] = kHelper;
    auto set = std::make_shared<Jctext>();
    set->JSName("店铺");
    set->JSall("PAGE(ISZTLTS);");
    set->JSall1("J|0|'daily'");
    set->JSall2("J|0|'ship'");
    set->JSall4("J|0|'collect'");
    set->JSall5("J|0|'custom'");
    mytool.mdWiewMode->JctextItems()->Append(set);
    SetProfiles(2, [&](EdgeControlModel& p, int i) {
      p.Title(i == 0 ? "A" : "B");
      p.JSName("店铺");
      p.Url("https://shop" + std::to_string(i) + ".test/list");
    });
  }

  void TearDown() override {
    // Windows still open when a test ends are closed as a user would, and their runs wound
    // down: none may outlive the test's state.
    for (const auto& made : windows.made) {
      if (auto window = made.lock()) {
        auto& host = SimTaskWindows::ViewOf(*window).host;
        host.UserCloses();
        host.UserCloses();
      }
    }
    dispatcher.RunFor(std::chrono::minutes(5));
    EXPECT_EQ(windows.Alive(), 0u);
    ToolTest::TearDown();
  }

  EdgeControlModelPtr P(int i) { return mytool.mdWiewMode->Items()->GetAt(static_cast<std::size_t>(i)); }
  EdgeControlPtr Open(int index) {
    auto c = EdgeControl::Create({&mytool, &launcher, false, &windows});
    c->Index(index);
    dispatcher.RunUntilIdle();
    return c;
  }
  platform::sim::SimBrowserEnvironment& Env(std::size_t n) { return *launcher.Launched().at(n); }
  SimTaskWindowView& ViewOf(std::size_t n) { return SimTaskWindows::ViewOf(*windows.Window(n)); }
  SimWebView& PageOf(std::size_t n) { return static_cast<SimWebView&>(*windows.Window(n)->Page()); }

  platform::sim::SimProcesses processes;
  platform::sim::SimBrowserLauncher launcher{dispatcher};
  SimTaskWindows windows{mytool, Rect{0, 0, 1920, 1040}, 1.0};
};

TEST_F(TaskWindowTest, EachStarterOpensItsKindOfWindowOverTheTabsPage) {
  struct Case {
    void (EdgeControl::*start)();
    const char* title;
    const char* key;
    const char* script;
    const char* collect_button;
  };
  const Case cases[] = {
      {&EdgeControl::Dscl, "1-A-正在执行定时任务", "DSKEY", "J|0|'daily'", "采集商品"},
      {&EdgeControl::qudogaochuizifh, "1-A-正在执行自动点击发货任务", "FHKEY", "J|0|'ship'", "采集商品"},
      {&EdgeControl::Button_Click_5, "1-A-自动化采集产品给AI", "CJKEY", "J|0|'collect'", "正在采集"},
      {&EdgeControl::mycaijisp_Click, "1-A-正在执行自动自定义任务", "ZDYRWKEY", "J|0|'custom'", "正在采集"},
  };
  auto control = Open(0);
  const std::size_t views_before = Env(0).Views().size();
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ((*control).*c.start)();
    auto window = windows.Window(n);
    ASSERT_TRUE(window);
    auto& host = ViewOf(n).host;
    // Activated by the starter before anything else; the page comes only after it returned.
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.front(), "Activate");
    EXPECT_EQ(host.Title(), c.title);
    EXPECT_EQ(window->Core().TaskKey, c.key);
    EXPECT_EQ(window->ScriptText(), c.script);
    EXPECT_EQ(window->StartUrl(), "https://shop0.test/list");
    EXPECT_TRUE(window->Core().Running);
    EXPECT_EQ(window->Page(), nullptr);
    EXPECT_EQ(Env(0).Views().size(), views_before + n);
    EXPECT_EQ(control->CollectButtonContent(), c.collect_button);
    dispatcher.RunUntilIdle();
    ASSERT_TRUE(window->Page());
    EXPECT_EQ(Env(0).Views().size(), views_before + n + 1) << "a page of the profile's own browser";
    ++n;
  }
  // The page: the helper for profile number 1, the set's page script, both flags on.
  auto window = windows.Window(0);
  EXPECT_EQ(window->PageScript(), "HELPER(1,true,true);PAGE(true);");
  auto& page = PageOf(0);
  EXPECT_EQ(page.DocumentScripts(), std::vector<std::string>{window->PageScript()});
  EXPECT_EQ(page.History().back(), "https://shop0.test/list");
  EXPECT_EQ(page.Placement(), platform::ViewPlacement::OwnWindow);
  // The page runs at full rate out of sight.
  std::vector<std::string> devtools;
  for (const auto& call : page.CallsOf("CallDevToolsProtocolMethod")) devtools.push_back(call.args.at(0));
  EXPECT_EQ(devtools, (std::vector<std::string>{"Emulation.setFocusEmulationEnabled", "Page.setWebLifecycleState"}));
  window.reset();

  // Each run: 4 s start wait, the one J, then the window closes 3 s later.
  dispatcher.RunFor(6s);
  EXPECT_EQ(windows.Alive(), 4u);
  EXPECT_EQ(control->CollectButtonContent(), "正在采集");
  dispatcher.RunFor(2s);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(windows.Alive(), 0u);
  EXPECT_EQ(control->CollectButtonContent(), "采集商品");
  for (ControlTask t : {ControlTask::Collect, ControlTask::CustomTask, ControlTask::AutoShipping, ControlTask::DailyTask}) {
    EXPECT_EQ(control->RunningTasks(t), 0);
  }
}

TEST_F(TaskWindowTest, ParkedOutOfSightOrCentredAtTheScaledSize) {
  struct Case {
    bool centre;
    Rect area;
    double scale;
    Rect bounds;
    bool taskbar_button;
  };
  const Case cases[] = {
      {false, {0, 0, 1920, 1040}, 1.0, {1915, 1035, 1600, 800}, false},
      {false, {1920, 40, 1280, 984}, 1.0, {1275, 979, 1600, 800}, false},  // the offset is not added
      {true, {0, 0, 1920, 1040}, 1.0, {160, 120, 1600, 800}, true},
      {true, {0, 0, 3840, 2120}, 1.5, {720, 460, 2400, 1200}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.centre ? "centred" : "parked");
    SimTaskWindows factory(mytool, c.area, c.scale);
    mytool.CenterWindows = c.centre;
    auto window = std::static_pointer_cast<TaskWindow>(factory.MakeTaskWindow());
    window->Init(nullptr, "about:blank", "", P(1), "t", "CJKEY");
    auto& host = SimTaskWindows::ViewOf(*window).host;
    EXPECT_EQ(host.Bounds(), c.bounds);
    EXPECT_EQ(host.TaskbarButton(), c.taskbar_button);
    EXPECT_EQ(host.Title(), "2-B-t");
    EXPECT_EQ(host.Icon(), app_dir.string() + "/Assets/img/chrome.ico");
    window.reset();
    dispatcher.RunFor(10s);
    EXPECT_EQ(factory.Alive(), 0u) << "no environment: ends as after a run";
  }
}

TEST_F(TaskWindowTest, CloseWhileRunningEndsTheRunAndASecondCloseIsAtOnce) {
  auto control = Open(0);
  P(0)->JSName("店铺");
  mytool.FindJctext("店铺")->JSall4("J|30|'slow'\nJ|30|'never'");
  control->Button_Click_5();
  control->Button_Click_5();
  dispatcher.RunFor(5s);  // both pages run their first J and wait 30 s
  auto first = windows.Window(0);
  auto second = windows.Window(1);
  ASSERT_TRUE(first && second);
  const auto first_page = std::static_pointer_cast<SimWebView>(first->Page());

  // First window: one close request only clears the flag; the run ends at its next check.
  ViewOf(0).host.UserCloses();
  EXPECT_FALSE(ViewOf(0).host.IsClosed());
  EXPECT_FALSE(first->Core().Running);
  // Second window: two requests close it at once, the close callback still comes once later.
  ViewOf(1).host.UserCloses();
  ViewOf(1).host.UserCloses();
  EXPECT_TRUE(ViewOf(1).host.IsClosed());
  EXPECT_EQ(second->Page(), nullptr) << "its page is stopped and closed with it";
  EXPECT_EQ(control->RunningTasks(ControlTask::Collect), 2);
  first.reset();
  second.reset();

  dispatcher.RunFor(29s);  // the J's wait ends (34 s), the run stops before 'never'
  EXPECT_FALSE(ViewOf(0).host.IsClosed());
  dispatcher.RunFor(4s);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(windows.Alive(), 0u);
  EXPECT_EQ(control->RunningTasks(ControlTask::Collect), 0) << "each callback once, none twice";
  EXPECT_EQ(control->CollectButtonContent(), "采集商品");
  std::vector<std::string> scripts;
  for (const auto& call : first_page->CallsOf("ExecuteScript")) scripts.push_back(call.args.at(0));
  EXPECT_EQ(scripts, std::vector<std::string>{"'slow'"}) << "the run ended before its next line";
  EXPECT_TRUE(first_page->IsClosed());
}

TEST_F(TaskWindowTest, TheCollectButtonIsIdleOnlyAfterTheLastCollectWindow) {
  auto control = Open(0);
  mytool.FindJctext("店铺")->JSall4("J|10|'x'");
  control->Button_Click_5();
  dispatcher.RunFor(3s);
  mytool.FindJctext("店铺")->JSall4("J|20|'x'");
  control->Button_Click_5();
  EXPECT_EQ(control->RunningTasks(ControlTask::Collect), 2);
  dispatcher.RunFor(15s);  // the first ends at 4 + 10 + 3 s
  dispatcher.RunUntilIdle();
  EXPECT_EQ(windows.Alive(), 1u);
  EXPECT_EQ(control->CollectButtonContent(), "正在采集") << "the second still collects";
  dispatcher.RunFor(15s);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(windows.Alive(), 0u);
  EXPECT_EQ(control->CollectButtonContent(), "采集商品");
}

TEST_F(TaskWindowTest, AProfileWithoutAScriptSetRunsNothingAndClosesAfterSevenSeconds) {
  auto control = Open(0);
  P(0)->JSName("没有这个");
  control->mycaijisp_Click();
  auto window = windows.Window(0);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->Core().Commands.empty());
  EXPECT_EQ(window->PageScript(), "HELPER(1,true,true);") << "an empty set adds no page script";
  window.reset();
  dispatcher.RunFor(6900ms);
  EXPECT_EQ(windows.Alive(), 1u);
  dispatcher.RunFor(200ms);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(windows.Alive(), 0u);
}

TEST_F(TaskWindowTest, AControlWithoutAPageClosesTheNewWindowAndRunsNothing) {
  auto control = EdgeControl::Create({&mytool, &launcher, false, &windows});  // never started
  control->Button_Click_5();
  ASSERT_EQ(windows.made.size(), 1u);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(windows.Alive(), 0u);
  EXPECT_EQ(control->CollectButtonContent(), "采集商品");
  EXPECT_EQ(control->RunningTasks(ControlTask::Collect), 0);
}

TEST_F(TaskWindowTest, AutomaticShippingStartsForThePaidReportOnlyAndOnceAtATime) {
  auto control = Open(0);
  P(0)->IsAifh(true);
  mytool.FindJctext("店铺")->JSall2("J|20|'ship'");
  auto& tab = static_cast<SimWebView&>(*control->Browser());
  tab.RaiseWebMessage("页面里写着 qudogaochuizifh 这个词");
  EXPECT_EQ(windows.made.size(), 0u) << "a page text with the word is no paid report";
  tab.RaiseWebMessage("qudogaochuizifh,c1,u1,已付款");
  EXPECT_EQ(windows.made.size(), 1u);
  tab.RaiseWebMessage("qudogaochuizifh,c2,u2,已付款");
  tab.RaiseWebMessage("qudogaochuizifh,c2,u2,已付款");
  EXPECT_EQ(windows.made.size(), 1u) << "the running shipping window works the queue";
  dispatcher.RunFor(30s);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(windows.Alive(), 0u);
  tab.RaiseWebMessage("qudogaochuizifh,c3,u3,已付款");
  EXPECT_EQ(windows.made.size(), 2u) << "once it has closed, the next report starts one again";
  // Another profile ships on its own.
  auto other = Open(1);
  P(1)->IsAifh(true);
  static_cast<SimWebView&>(*other->Browser()).RaiseWebMessage("qudogaochuizifh,c4,u4,已付款");
  EXPECT_EQ(windows.made.size(), 3u);
}

// The sim clock starts at 2026-01-01 00:00 UTC.
platform::Dispatcher::WallTime Jan(int day, std::chrono::minutes time_of_day) {
  return platform::Dispatcher::WallTime(std::chrono::seconds(1767225600)) + std::chrono::days(day - 1) + time_of_day;
}

TEST_F(TaskWindowTest, RefreshStartsTheDailyTaskOnceAfterTheSetMinute) {
  auto control = Open(0);
  mytool.mdWiewMode->Dscl(true);
  mytool.mdWiewMode->Dscls(9);
  mytool.mdWiewMode->Dsclf(30);
  P(0)->IsAicl(true);
  dispatcher.SetWallClock(Jan(4, 9h + 30min));
  control->Refresh();
  EXPECT_EQ(windows.made.size(), 0u) << "the minute itself is not after it";
  dispatcher.SetWallClock(Jan(4, 9h + 31min));
  control->Refresh();
  ASSERT_EQ(windows.made.size(), 1u);
  EXPECT_EQ(ViewOf(0).host.Title(), "1-A-正在执行定时任务");
  EXPECT_EQ(windows.Window(0)->Core().TaskKey, "DSKEY");
  dispatcher.SetWallClock(Jan(4, 9h + 45min));
  control->Refresh();
  EXPECT_EQ(windows.made.size(), 1u) << "once a day";
  dispatcher.SetWallClock(Jan(5, 9h + 32min));
  control->Refresh();
  EXPECT_EQ(windows.made.size(), 2u) << "and again the next day";
}

TEST_F(TaskWindowTest, TheTaskPageFollowsOnlyWebAddressesAndAboutBlank) {
  EXPECT_TRUE(IsTaskPageAddress("https://shop.test/a"));
  EXPECT_TRUE(IsTaskPageAddress("HTTP://shop.test/"));
  EXPECT_TRUE(IsTaskPageAddress("about:blank"));
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "chrome://settings", "about:config",
                              "data:text/html,x", "https://", ""}) {
    EXPECT_FALSE(IsTaskPageAddress(refused)) << refused;
  }

  auto control = Open(0);
  mytool.FindJctext("店铺")->JSall5("J|20|'x'");
  control->mycaijisp_Click();
  dispatcher.RunUntilIdle();
  auto& page = PageOf(0);
  EXPECT_TRUE(page.RaiseNewWindow("file:///etc/passwd"));
  EXPECT_TRUE(page.RaiseNewWindow("https://shop0.test/item/1"));
  EXPECT_TRUE(page.RaiseNewWindow("about:blank"));
  EXPECT_EQ(page.History(), (std::vector<std::string>{"https://shop0.test/list", "https://shop0.test/item/1",
                                                       "about:blank"}));
  EXPECT_EQ(windows.made.size(), 1u) << "never a second window";

  // What the page starts itself (a link, a form, location=, a redirect) is held to the same.
  const struct {
    const char* uri;
    bool followed;
  } own[] = {{"file:///etc/passwd", false}, {"chrome://settings", false}, {"data:text/html,x", false},
             {"https://shop0.test/item/2", true}, {"about:blank", true}};
  for (const auto& c : own) EXPECT_EQ(page.PageNavigates(c.uri), c.followed) << c.uri;
  EXPECT_EQ(page.History(), (std::vector<std::string>{"https://shop0.test/list", "https://shop0.test/item/1",
                                                       "about:blank", "https://shop0.test/item/2", "about:blank"}));
}

TEST_F(TaskWindowTest, AScriptLineToALocalFileEndsTheRunWithoutLoadingIt) {
  auto control = Open(0);
  mytool.FindJctext("店铺")->JSall5("O|0|file:///etc/passwd\nJ|0|'after'");
  control->mycaijisp_Click();
  dispatcher.RunFor(4100ms);
  auto& page = PageOf(0);
  EXPECT_EQ(page.History(), std::vector<std::string>{"https://shop0.test/list"});
  EXPECT_EQ(page.CountOf("ExecuteScript"), 0u) << "the run ended at the refused line";
  dispatcher.RunFor(4s);
  dispatcher.RunUntilIdle();
  EXPECT_EQ(windows.Alive(), 0u);
}

}  // namespace
}  // namespace ZorvWeb
