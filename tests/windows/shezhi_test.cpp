/*
 * Drives a Shezhi window through a simulated host and checks what reaches the outside: window
 * bounds, the saved data file, played sounds, opened folders and pages, and the autostart entry.
 * Each test that needs a window builds the host first and then the window on it, so the window is
 * destroyed before the host. Settings live in the global mytool, so a test can set them there and
 * watch the window react, or the other way round.
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_shell.h"
#include "platform/sim/sim_window_host.h"
#include "tool/tool_fixture.h"
#include "windows/shezhi.h"

using namespace std::chrono_literals;

namespace ZorvWeb {
namespace {

using platform::Rect;
using platform::sim::SimAutostart;
using platform::sim::SimShell;
using platform::sim::SimSound;
using platform::sim::SimWindowHost;

class ShezhiTest : public testing::ToolTest {
 protected:
  SimSound sound;
  SimShell shell;
  SimAutostart autostart;
};

TEST_F(ShezhiTest, FirstActivationScalesAndCentresInTheWorkArea) {
  struct Case {
    Rect area;
    double scale;
    Rect bounds;
  };
  // The base size is 1008 by 666, multiplied by the scale and centred from the area's own origin.
  // At 1.5 it is 1512 by 999, so x is (2560 - 1512) / 2 = 524 and y is 401 / 2, rounded down to
  // 200. In the third case x is 1920 + 272 / 2 = 2056.
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 1.0, {456, 187, 1008, 666}},
      {{0, 0, 2560, 1400}, 1.5, {524, 200, 1512, 999}},
      {{1920, 40, 1280, 984}, 1.0, {2056, 199, 1008, 666}},
  };
  for (const auto& c : cases) {
    SimWindowHost host(c.area, c.scale);
    Shezhi window(mytool, host, sound, shell, autostart);
    host.Activate();
    EXPECT_EQ(host.Bounds(), c.bounds);
    EXPECT_EQ(window.VersionText(), "");  // posted, not set inside the activation
    dispatcher.RunUntilIdle();
    EXPECT_EQ(window.VersionText(), "11");
    EXPECT_EQ(window.LatestVersionText(), "0");
  }
}

TEST_F(ShezhiTest, ClosingHidesAndSavesAndReopeningKeepsSizeAndPlace) {
  SimWindowHost host;
  Shezhi window(mytool, host, sound, shell, autostart);
  host.Activate();
  host.Resize(800, 600);
  host.Move(10, 20);
  // The save on closing goes to the path in DataFile, so it is pointed into the test's folder
  // before the close.
  mytool.DataFile = (app_dir / "d.d").string();
  mytool.mdWiewMode->Dssxc(30);
  host.UserCloses();
  EXPECT_FALSE(host.IsClosed());
  EXPECT_FALSE(host.IsVisible());
  const std::string saved = testing::ReadBytes(app_dir / "d.d");
  EXPECT_NE(saved.find("\"Dssxc\":\"30\""), std::string::npos) << saved;
  host.Activate();
  // The second activation must not scale and centre again, or the user's bounds would be lost.
  EXPECT_EQ(host.Bounds(), (Rect{10, 20, 800, 600}));
  // Unlike the user's close, which only hides the window, this call really closes it.
  window.CloseWindow(true);
  EXPECT_TRUE(host.IsClosed());
}

TEST_F(ShezhiTest, SoundFolderAndHelpPage) {
  SimWindowHost host;
  Shezhi window(mytool, host, sound, shell, autostart);
  mytool.mdWiewMode->Sytss("msg.wav");
  window.TestSound_Click();
  EXPECT_EQ(sound.played, std::vector<std::string>{app_dir.string() + "/Assets/img/msg.wav"});
  window.OpenImageFolder_Click();
  mytool.settings.Set(kSettingProductSite, "https://zorv.example/");
  window.Help_Click();
  EXPECT_EQ(shell.opened, (std::vector<std::string>{app_dir.string() + "/Assets/img", "https://zorv.example/1help.html"}));
}

TEST_F(ShezhiTest, HelpPageOnlyOverHttps) {
  // An empty result means the address is refused: wrong scheme, no host, a query or a space.
  // Accepted ones keep their path, and trailing slashes collapse to one before the page name.
  const std::pair<const char*, const char*> cases[] = {
      {"https://zorv.example", "https://zorv.example/1help.html"},
      {"https://zorv.example//", "https://zorv.example/1help.html"},
      {"https://zorv.example/docs", "https://zorv.example/docs/1help.html"},
      {"http://zorv.example", ""},
      {"", ""},
      {"https://", ""},
      {"file:///etc/passwd", ""},
      {"https://zorv.example/?x=", ""},
      {"https://zorv.example/a b", ""},
  };
  for (const auto& [site, url] : cases) EXPECT_EQ(Shezhi::HelpUrl(site), url) << site;
}

TEST_F(ShezhiTest, StartWithTheSystemAndCentring) {
  SimWindowHost host;
  Shezhi window(mytool, host, sound, shell, autostart);
  window.BindingsStarted();  // Kjqd off: nothing written
  EXPECT_TRUE(autostart.calls.empty());
  window.Kjqd_Checked();
  EXPECT_TRUE(autostart.IsSet());
  EXPECT_NE(autostart.entry.find("Exec=\"" + app_dir.string() + "/zorvweb\""), std::string::npos);
  window.Kjqd_Unchecked();
  EXPECT_FALSE(autostart.IsSet());
  // Set on the model directly, without the click handler, as if loaded from saved settings.
  mytool.mdWiewMode->Kjqd(true);
  window.BindingsStarted();  // a saved Kjqd writes the entry with today's path
  EXPECT_EQ(autostart.calls.back(), "on " + app_dir.string() + "/zorvweb");
  autostart.fail = true;
  window.Kjqd_Checked();  // a failure is only logged; the setting keeps the user's choice
  // Kjqd was already true, so this shows that the failed write did not switch it off.
  EXPECT_TRUE(mytool.mdWiewMode->Kjqd());

  EXPECT_FALSE(mytool.CenterWindows);
  window.Center_Checked();
  EXPECT_TRUE(mytool.CenterWindows);
  window.Center_Unchecked();
  EXPECT_FALSE(mytool.CenterWindows);
}

TEST_F(ShezhiTest, ARotationPeriodUnderTenIsNotStored) {
  SimWindowHost host;
  Shezhi window(mytool, host, sound, shell, autostart);
  window.mdWiewMode()->Dssxc(20);
  window.mdWiewMode()->Dssxc(5);
  // The 5 is dropped and the earlier 20 stays, rather than being raised to the minimum. Reading
  // through mytool also shows that the window edits the shared model.
  EXPECT_EQ(mytool.mdWiewMode->Dssxc(), 20);
}

}  // namespace
}  // namespace ZorvWeb
