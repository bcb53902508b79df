// The main window on the sim backend: its construction and exit orders, the tabs bound to the
// shown profiles, the layout switch, mark-read and the tray menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_window_windows_fixture.h"
#include "windows/ai_window.h"
#include "windows/ckwin.h"
#include "windows/scwin.h"
#include "windows/zdh_window.h"

namespace ZorvWeb {
namespace {

using platform::sim::SimWindowHost;

class MainWindowTest : public testing::MainWindowWindowsFixture {
 protected:
  MainWindowTest() : MainWindowWindowsFixture({100, 50, 1920, 1040}, 1.5) {}
  void SetUp() override {
    ToolTest::SetUp();
    mytool.services.processes = &processes;
    SetProfiles(3, [&](EdgeControlModel& p, int i) {
      p.IsE(i != 1);  // the second profile is not shown
      p.Title("店铺" + std::to_string(i));
      p.Url("https://page" + std::to_string(i) + ".test/");
    });
    mytool.DataFile = (app_dir / "d.d").string();
    MainWindowParts parts{&mytool, &host, &tray, &processes, &clipboard, &sound, this,
                          [this] { return EdgeControl::Create({&mytool, &launcher, false}); },
                          [this] { Log("quit"); }};
    window = std::make_unique<MainWindow>(parts);
  }
  void TearDown() override {
    window.reset();
    toast.reset();
    settings.reset();
    ai_settings.reset();
    dispatcher.RunUntilIdle();
    ToolTest::TearDown();
  }
  void Log(const std::string& what) { log.push_back(what); }

  Shezhi& CreateSettings() override {
    Log("settings");
    return MainWindowWindowsFixture::CreateSettings();
  }
  ShezTitle& CreateToast() override {
    Log("toast");
    return MainWindowWindowsFixture::CreateToast();
  }
  void ActivateSettings() override { settings_host.Activate(); }
  void CloseToast() override {
    Log("toast closed");
    MainWindowWindowsFixture::CloseToast();
  }
  std::shared_ptr<ZDHWindow> CreateScriptSets() override { return std::make_shared<ZDHWindow>(mytool, script_sets_host); }
  AiWindow* CreateAiSettings() override {
    ai_settings = std::make_unique<AiWindow>(mytool, ai_settings_host);
    return ai_settings.get();
  }
  void Start() {
    window->Construct([this] { Log("load"); });
    dispatcher.RunUntilIdle();
  }
  EdgeControlModelPtr P(int i) { return mytool.mdWiewMode->Items()->GetAt(static_cast<std::size_t>(i)); }
  std::vector<std::int32_t> ShownIndexes() const {
    std::vector<std::int32_t> out;
    for (const auto& c : window->Controls()) out.push_back(c->Index());
    return out;
  }

  SimWindowHost script_sets_host, ai_settings_host;
  platform::sim::SimClipboard clipboard;
  std::unique_ptr<AiWindow> ai_settings;
  std::unique_ptr<MainWindow> window;
  std::vector<std::string> log;
};

TEST_F(MainWindowTest, ConstructionLoadsThenInitialisesSizedCentredWithOneTabPerShownProfile) {
  // The callback runs inside Construct, between showing the tray icon and queuing the
  // initialisation, so its checks see the half-built state.
  window->Construct([this] {
    // The tray icon is up before the data loads; the window is not initialised yet.
    EXPECT_TRUE(tray.shown);
    EXPECT_TRUE(window->Controls().empty());
    Log("load");
  });
  EXPECT_EQ(log, std::vector<std::string>{"load"});  // InitWindow is queued, not run
  dispatcher.RunUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"load", "settings", "toast"}));
  EXPECT_EQ(tray.tooltip, "Rovka浏览器");
  ASSERT_EQ(tray.menu.size(), 2u);
  EXPECT_EQ(tray.menu[0].label, "显示主界面");
  EXPECT_EQ(tray.menu[1].label, "退出");
  EXPECT_EQ(host.Title(), "Rovka浏览器-电商多媒体自动化工具-V11");
  // 1780×800 at scale 1.5, centred in a work area that does not start at the origin.
  // 1780×800 at scale 1.5 is larger than this work area: it fits it, inside it.
  EXPECT_EQ(host.Bounds(), (platform::Rect{100, 50, 1920, 1040}));
  EXPECT_EQ(ShownIndexes(), (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(launcher.Launched().size(), 2u);
  EXPECT_NE(window->Timer(), nullptr);
  EXPECT_FALSE(toast_host.IsVisible());
}

TEST_F(MainWindowTest, TheWindowIsScaledAndCentredInAWorkAreaAwayFromTheOrigin) {
  // The size is scaled first and then centred. At 1.25 it is 2225 × 1000, so x = -2560 + 335 / 2 =
  // -2393 in whole pixels and y = 30 + 410 / 2 = 235. The last area is smaller than the window in
  // both directions and is filled completely.
  const struct {
    platform::Rect area;
    double scale;
    platform::Rect expected;
  } cases[] = {
      {{0, 0, 1920, 1040}, 1.0, {(1920 - 1780) / 2, (1040 - 800) / 2, 1780, 800}},
      {{-2560, 30, 2560, 1410}, 1.25, {-2560 + (2560 - 2225) / 2, 30 + (1410 - 1000) / 2, 2225, 1000}},
      {{0, 0, 1366, 728}, 1.0, {0, 0, 1366, 728}},
  };
  for (const auto& c : cases) {
    SimWindowHost display(c.area, c.scale);
    platform::sim::SimTrayIcon own_tray;
    // Clipboard, sound, child windows and both callables are left empty, as placing the window
    // needs none of them. The display and tray are declared before the window so that they outlive
    // it.
    MainWindowParts parts{&mytool, &display, &own_tray, &processes, nullptr, nullptr, nullptr, {}, {}};
    MainWindow w(parts);
    w.Construct({});
    dispatcher.RunUntilIdle();
    EXPECT_EQ(display.Bounds(), c.expected);
  }
}

TEST_F(MainWindowTest, ExitRunsInItsOrderEndsOnlyOurOwnHelpersAndSaves) {
  Start();
  // Helpers are told apart by their full path: one with the same program name in another folder
  // has to survive the exit.
  const std::string own_ai = mytool.GetExeDir() + "/ZorvAIMsg/ALL/ZorvAIMsg";
  const int ours = processes.Spawn({own_ai, {}, {}, {}, {}}).pid;
  const int theirs = processes.Spawn({"/opt/other/ZorvAIMsg/ALL/ZorvAIMsg", {}, {}, {}, {}}).pid;
  const int forwarder = processes.Spawn({mytool.ProxyHelperPath(), {}, {}, {}, {}}).pid;
  const int other_forwarder = processes.Spawn({"/opt/other/qudo", {}, {}, {}, {}}).pid;
  // With the file gone, finding it after the exit proves that the exit itself wrote it.
  std::filesystem::remove(mytool.DataFile);

  tray.Click("退出");
  // The loop ends only once the browsers have ended, so none reports to a loop that is gone.
  EXPECT_EQ(std::count(log.begin(), log.end(), "quit"), 0);
  // Gives the browsers simulated time to end; the quit is logged only after that.
  dispatcher.RunFor(std::chrono::seconds(1));
  for (const auto& env : launcher.Launched()) EXPECT_FALSE(env->IsRunning());
  EXPECT_EQ(log, (std::vector<std::string>{"load", "settings", "toast", "toast closed", "quit"}));
  EXPECT_TRUE(window->FailedExitSteps().empty());
  EXPECT_TRUE(window->Exiting());
  EXPECT_TRUE(window->Controls().empty());
  EXPECT_TRUE(mytool.EdgeControls.empty());
  EXPECT_FALSE(tray.shown);
  EXPECT_TRUE(host.IsClosed());
  EXPECT_TRUE(settings_host.IsClosed());
  EXPECT_TRUE(std::filesystem::exists(mytool.DataFile));  // saved though nothing changed
  const auto& all = processes.All();
  EXPECT_FALSE(all.at(ours).running);
  EXPECT_FALSE(all.at(forwarder).running);
  EXPECT_TRUE(all.at(theirs).running);
  EXPECT_TRUE(all.at(other_forwarder).running);

  tray.Click("退出");  // a second quit does nothing more
  dispatcher.RunFor(std::chrono::seconds(1));
  EXPECT_EQ(log.back(), "quit");
  EXPECT_EQ(std::count(log.begin(), log.end(), "quit"), 1);
}

// A window layer that also draws the favourites and cookie windows.
class MainWindowWithFavoritesTest : public MainWindowTest {
 protected:
  void TearDown() override {
    window.reset();
    cookies.reset();
    favorites.reset();
    MainWindowTest::TearDown();
  }
  SCwin* CreateFavorites() override {
    Log("favorites");
    favorites = std::make_unique<SCwin>(mytool, favorites_host, clipboard);
    return favorites.get();
  }
  CKwin* CookieWindow(bool make) override {
    if (!cookies && make) cookies = std::make_unique<CKwin>(mytool, cookies_host);
    return cookies.get();
  }
  SimWindowHost favorites_host, cookies_host;
  std::unique_ptr<SCwin> favorites;
  std::unique_ptr<CKwin> cookies;
};

TEST_F(MainWindowWithFavoritesTest, TheFavouritesComeFirstOpenFromTheButtonAndBothCloseAtTheExit) {
  Start();
  EXPECT_EQ(log, (std::vector<std::string>{"load", "favorites", "settings", "toast"}));
  window->FavoritesButton_Click();
  EXPECT_TRUE(favorites_host.IsVisible());
  EXPECT_EQ(cookies, nullptr) << "made on first use";
  window->ShowCookieWindow(2);
  ASSERT_NE(cookies, nullptr);
  EXPECT_TRUE(cookies_host.IsVisible());
  EXPECT_EQ(cookies_host.Title(), "店铺2-导入导出");
  tray.Click("退出");
  dispatcher.RunFor(std::chrono::seconds(1));
  EXPECT_TRUE(favorites_host.IsClosed());
  EXPECT_TRUE(cookies_host.IsClosed());
  window->ShowCookieWindow(0);  // nothing once the exit has begun
  EXPECT_EQ(cookies_host.Title(), "店铺2-导入导出");
}

TEST_F(MainWindowTest, AFailingExitStepStillLeavesTheSaveAndTheQuit) {
  Start();
  // A data file path that cannot be written: the save step fails, the later steps run.
  mytool.DataFile = (app_dir / "missing-folder" / "d.d").string();
  // The failed steps can be read as soon as ExitApp returns, while the quit still needs the
  // dispatcher to run.
  window->ExitApp();
  EXPECT_EQ(window->FailedExitSteps(), std::vector<std::string>{"save the data file"});
  EXPECT_TRUE(host.IsClosed());
  dispatcher.RunFor(std::chrono::seconds(1));
  EXPECT_EQ(log.back(), "quit");
}

TEST_F(MainWindowTest, ClosingParksAndTheTrayBringsItBack) {
  Start();
  const auto before = host.Bounds();
  host.UserCloses();
  EXPECT_FALSE(host.IsClosed());
  EXPECT_TRUE(window->Parked());
  EXPECT_EQ(window->Controls().size(), 2u);  // the browsers keep running
  tray.Click("显示主界面");
  EXPECT_FALSE(window->Parked());
  EXPECT_EQ(host.Bounds(), before);
}

TEST_F(MainWindowTest, LayoutSwitchRebuildsTheControlsAndSetsTheFlags) {
  Start();
  auto& vm = *mytool.mdWiewMode;
  vm.Dssx(true);
  // Keeps its own list of the old controls, so they can be compared and inspected after the window
  // has replaced them.
  const auto first = window->Controls();
  int rebuilt = 0;
  window->ControlsChanged().Add([&] { ++rebuilt; });

  window->MultiScreen_Click();
  EXPECT_EQ(window->Layout(), MainLayout::Grid);
  EXPECT_TRUE(mytool.MultiScreen);
  EXPECT_FALSE(vm.Dssx());
  EXPECT_TRUE(vm.IStb());
  EXPECT_TRUE(vm.IsTel());
  EXPECT_EQ(ShownIndexes(), (std::vector<std::int32_t>{0, 2}));
  EXPECT_NE(window->Controls()[0], first[0]);  // new controls: the old ones were closed
  EXPECT_FALSE(first[0]->OpenFlag());
  dispatcher.RunUntilIdle();
  // Two launches from the start plus two for the rebuilt controls; switching the layout does not
  // move a running browser over.
  EXPECT_EQ(launcher.Launched().size(), 4u);
  EXPECT_EQ(rebuilt, 1);

  window->MultiScreen_Click();
  EXPECT_EQ(window->Layout(), MainLayout::Tabs);
  EXPECT_FALSE(mytool.MultiScreen);
  EXPECT_TRUE(vm.Dssx());
  EXPECT_FALSE(vm.IStb());
  EXPECT_FALSE(vm.IsTel());
  EXPECT_EQ(window->SelectedTab(), 0u);
  EXPECT_EQ(rebuilt, 2);
  EXPECT_FALSE(window->Busy());
}

TEST_F(MainWindowTest, ShownProfilesThatChangeKeepTheirRunningControls) {
  Start();
  const auto kept = window->Controls()[0];
  P(1)->IsE(true);
  // The window follows this call at once: the tabs are compared without running the dispatcher in
  // between.
  mytool.mdWiewMode->ItemsE(nullptr);
  EXPECT_EQ(ShownIndexes(), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(window->Controls()[0], kept);
  P(0)->IsE(false);
  mytool.mdWiewMode->ItemsE(nullptr);
  EXPECT_EQ(ShownIndexes(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_FALSE(kept->OpenFlag());  // a profile no longer shown has its browser closed
}

TEST_F(MainWindowTest, MarkReadFromTheMarkerAndFromTheText) {
  Start();
  for (int i = 0; i < 3; ++i) {
    P(i)->MsgC(1);
    P(i)->MColor(Color{255, 255, 0, 0});
  }
  // The argument is a profile index. Only tab positions 0 and 1 exist here, yet 2 is valid and
  // means the last profile.
  window->TabMarker_Tapped(2);
  EXPECT_EQ(P(2)->MsgC(), 0);
  EXPECT_EQ(P(2)->MColor(), kTransparent);
  EXPECT_EQ(P(0)->MsgC(), 1);
  window->TabMarker_Tapped(7);  // no such profile: nothing
  window->MsgText_Tapped();
  EXPECT_EQ(P(0)->MsgC(), 0);
  EXPECT_EQ(P(1)->MsgC(), 1);  // not shown, keeps its count
  EXPECT_EQ(P(1)->MColor(), (Color{255, 255, 0, 0}));
}

TEST_F(MainWindowTest, TheTimersRotationSelectsTabsOnlyInTheTabLayout) {
  Start();
  int selections = 0;
  window->SelectionChanged().Add([&] { ++selections; });
  window->SelectTab(1);
  EXPECT_EQ(window->SelectedTab(), 1u);
  EXPECT_EQ(selections, 1);
  // Two profiles are shown, so the valid positions are 0 and 1; an ignored call leaves the
  // selection as it was.
  window->SelectTab(5);  // past the tabs: ignored
  EXPECT_EQ(window->SelectedTab(), 1u);

  // The rotation every ten ticks walks the tabs in turn (the first turn finds tab 0 shown).
  auto& vm = *mytool.mdWiewMode;
  vm.Sygball(false);
  vm.Dssx(true);
  vm.Dssxc(10);
  window->SelectTab(0);
  std::vector<std::size_t> shown;
  window->SelectionChanged().Add([&] { shown.push_back(window->SelectedTab()); });
  shown.clear();
  dispatcher.RunFor(std::chrono::seconds(40));
  // Forty seconds hold four turns. The first asks for tab 0, which is already selected and raises
  // no event, and the next three select 1, 0 and 1.
  EXPECT_EQ(shown, (std::vector<std::size_t>{1, 0, 1}));
  window->MultiScreen_Click();  // the grid has no tabs to rotate
  shown.clear();
  // The same span that gave three changes in the tab layout must give none in the grid.
  dispatcher.RunFor(std::chrono::seconds(40));
  EXPECT_TRUE(shown.empty());
}

TEST_F(MainWindowTest, TheEditorsAreMadeAtStartShownOnDemandAndClosedForRealAtExit) {
  testing::WriteBytes(app_dir / "ZorvAIMsg/config.json", R"({"tsc":"客服"})");
  Start();
  ASSERT_NE(mytool.ZdhWindow, nullptr);
  ASSERT_NE(ai_settings, nullptr);
  EXPECT_FALSE(ai_settings_host.IsVisible());
  window->AiSettings_Click();  // the menu item
  EXPECT_TRUE(ai_settings_host.IsVisible());
  EXPECT_EQ(ai_settings->Fields().tsc, "客服");
  mytool.ZdhWindow->Show();  // what the profile manager's button calls
  EXPECT_TRUE(script_sets_host.IsVisible());
  script_sets_host.UserCloses();  // the close box only hides them
  ai_settings_host.UserCloses();
  EXPECT_FALSE(script_sets_host.IsClosed());
  EXPECT_FALSE(ai_settings_host.IsClosed());

  tray.Click("退出");
  dispatcher.RunFor(std::chrono::seconds(1));
  EXPECT_TRUE(window->FailedExitSteps().empty());
  EXPECT_TRUE(script_sets_host.IsClosed());
  EXPECT_TRUE(ai_settings_host.IsClosed());
  EXPECT_EQ(mytool.ZdhWindow, nullptr);
  window->AiSettings_Click();  // after the exit: nothing
  EXPECT_FALSE(ai_settings_host.IsVisible());
}

}  // namespace
}  // namespace ZorvWeb
