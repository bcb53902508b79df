// The AI window on the sim backend: its first activation, hide on close, the exit's order.

#include <gtest/gtest.h>

#include "platform/sim/sim_browser_environment.h"
#include "platform/sim/sim_window_host.h"
#include "tool/tool_fixture.h"
#include "windows/ai_window_m.h"

namespace ZorvWeb {
namespace {

using platform::Rect;
using platform::sim::SimWebView;
using platform::sim::SimWindowHost;

class AIWindowMTest : public testing::ToolTest {
 protected:
  platform::sim::SimBrowserLauncher launcher{dispatcher};
};

TEST_F(AIWindowMTest, FirstActivationSizesCentresAndOpensThePageInItsOwnFolder) {
  struct Case {
    std::string setting;
    Rect area;
    Rect bounds;
    std::string address;
  };
  const Case cases[] = {
      {"", {0, 0, 1920, 1040}, {160, 120, 1600, 800}, "about:blank"},
      {"https://ai.test/chat", {1920, 40, 2560, 1400}, {2400, 340, 1600, 800}, "https://ai.test/chat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    mytool.settings.Set(kSettingAiWindowUrl, c.setting);
    SimWindowHost host(c.area, 2.0);  // the size is not scaled
    platform::sim::SimBrowserLauncher own_launcher{dispatcher};
    AIWindowM window(mytool, host, own_launcher);
    EXPECT_TRUE(own_launcher.Launched().empty()) << "no browser before the window is shown";
    host.Activate();
    dispatcher.RunUntilIdle();
    EXPECT_EQ(host.Bounds(), c.bounds);
    EXPECT_EQ(host.Icon(), app_dir.string() + "/Assets/img/chrome.ico");
    ASSERT_EQ(own_launcher.Launched().size(), 1u);
    EXPECT_EQ(own_launcher.Launched()[0]->UserDataFolder(), app_dir.string() + "/data/ai");
    ASSERT_TRUE(window.Page());
    EXPECT_EQ(static_cast<SimWebView&>(*window.Page()).History(), std::vector<std::string>{c.address});
    window.CloseWindow(true);
    dispatcher.RunUntilIdle();
  }
}

TEST_F(AIWindowMTest, CloseHidesAndKeepsThePageTheExitStopsClosesThenEnds) {
  SimWindowHost host;
  AIWindowM window(mytool, host, launcher);
  host.Activate();
  dispatcher.RunUntilIdle();
  const auto page = window.Page();
  ASSERT_TRUE(page);
  auto& sim_page = static_cast<SimWebView&>(*page);

  host.UserCloses();
  EXPECT_FALSE(host.IsClosed());
  EXPECT_FALSE(host.IsVisible());
  EXPECT_EQ(window.Page(), page);
  EXPECT_FALSE(page->IsClosed()) << "the page stays loaded while hidden";
  host.Move(10, 20);
  host.Activate();
  dispatcher.RunUntilIdle();
  EXPECT_EQ(host.Bounds().x, 10) << "only the first activation places the window";
  EXPECT_EQ(launcher.Launched().size(), 1u);

  window.CloseWindow(true);
  EXPECT_TRUE(host.IsClosed());
  const auto names = sim_page.CallNames();
  const auto stop = std::find(names.begin(), names.end(), "Stop");
  const auto close = std::find(names.begin(), names.end(), "Close");
  ASSERT_NE(stop, names.end());
  ASSERT_NE(close, names.end());
  EXPECT_LT(stop, close);
  EXPECT_TRUE(page->IsClosed());
  dispatcher.RunUntilIdle();
  EXPECT_FALSE(launcher.Launched()[0]->IsRunning());
}

TEST_F(AIWindowMTest, ABrowserThatDoesNotStartIsReportedAndNothingIsLeftRunning) {
  SimWindowHost host;
  launcher.FailNextLaunch("no chromium");
  AIWindowM window(mytool, host, launcher);
  host.Activate();
  dispatcher.RunUntilIdle();
  EXPECT_EQ(window.Page(), nullptr);
  EXPECT_NE(window.PageError().find("no chromium"), std::string::npos);
  window.CloseWindow(true);
  EXPECT_TRUE(host.IsClosed());
}

}  // namespace
}  // namespace ZorvWeb
