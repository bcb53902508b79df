#include <gtest/gtest.h>

#include <stdexcept>

#include "app/exit_sequence.h"
#include "app/main_window_parking.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_window_host.h"

namespace ZorvWeb {
namespace {

using platform::Rect;
using platform::sim::SimTrayIcon;
using platform::sim::SimWindowHost;

// The main window, shown and parked by MainWindowParking, on a display with the work area
// `area` (a default display's unless given), beside a shown tray icon with `tooltip` that has
// a tray host to stand in unless `tray_host` is false.
struct ParkingDesk {
  SimWindowHost host;
  SimTrayIcon tray;
  MainWindowParking parking{host, tray};
  explicit ParkingDesk(Rect area = SimWindowHost().WorkArea(), bool tray_host = true, const std::string& tooltip = "")
      : host(area) {
    tray.host = tray_host;
    tray.Show("", tooltip, {});
    host.Activate();
  }
};

TEST(MainWindowParking, CloseParksAtTheWorkAreasCornerAndShowBringsItBack) {
  struct Case {
    Rect area;
    int x, y;
  };
  // A work area at the origin, one below a top panel and right of a left one, and a second
  // display left of the primary one.
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 1918, 1038},
      {{48, 32, 1872, 1048}, 1918, 1078},
      {{-1600, 100, 1600, 900}, -2, 998},
  };
  for (const auto& c : cases) {
    ParkingDesk desk(c.area, true, "Rovka浏览器");
    SimWindowHost& host = desk.host;
    MainWindowParking& parking = desk.parking;
    host.Resize(1200, 800);
    host.Move(c.area.x + 100, c.area.y + 50);

    host.UserCloses();
    EXPECT_FALSE(host.IsClosed());
    EXPECT_TRUE(parking.Parked());
    EXPECT_EQ(host.Bounds().x, c.x);
    EXPECT_EQ(host.Bounds().y, c.y);
    EXPECT_FALSE(host.TaskbarButton());
    EXPECT_TRUE(host.IsVisible());  // parked, not hidden and not minimised
    EXPECT_FALSE(host.IsMinimized());
    host.UserCloses();  // closing a parked window keeps where it came from

    parking.ShowOrHide(true);  // "显示主界面" from the tray
    EXPECT_EQ(host.Bounds(), (Rect{c.area.x + 100, c.area.y + 50, 1200, 800}));
    EXPECT_TRUE(host.TaskbarButton());
    EXPECT_TRUE(host.HasFocus());
  }
}

TEST(MainWindowParking, AMinimisedWindowIsRestoredWithoutMoving) {
  ParkingDesk desk;
  SimWindowHost& host = desk.host;
  MainWindowParking& parking = desk.parking;
  host.Move(300, 200);
  host.Minimize();
  host.calls.clear();
  parking.ShowOrHide(true);
  EXPECT_FALSE(host.IsMinimized());
  EXPECT_EQ(host.calls, std::vector<std::string>{"Activate"});
}

TEST(MainWindowParking, WithoutATrayHostClosingMinimises) {
  ParkingDesk desk(SimWindowHost().WorkArea(), false);
  SimWindowHost& host = desk.host;
  MainWindowParking& parking = desk.parking;
  host.Move(300, 200);
  host.UserCloses();
  EXPECT_FALSE(host.IsClosed());
  EXPECT_TRUE(host.IsMinimized());
  EXPECT_FALSE(parking.Parked());
  EXPECT_TRUE(host.TaskbarButton());  // reachable from the taskbar
  EXPECT_EQ(host.Bounds().x, 300);
  parking.ShowOrHide(true);
  EXPECT_FALSE(host.IsMinimized());
}

TEST(MainWindowParking, WhileExitingTheWindowCloses) {
  ParkingDesk desk;
  SimWindowHost& host = desk.host;
  MainWindowParking& parking = desk.parking;
  parking.SetExiting();
  host.Close();
  EXPECT_TRUE(host.IsClosed());
}

TEST(ExitSteps, AFailingStepIsLoggedAndTheRestStillRun) {
  std::vector<std::string> ran;
  auto step = [&](const char* name) { return ExitStep{name, [&ran, name] { ran.push_back(name); }}; };
  const std::vector<ExitStep> steps = {
      step("stop ai"),
      {"close windows", [&] {
         ran.push_back("close windows");
         throw std::runtime_error("window gone");
       }},
      step("save"),
      {"no-op", nullptr},
      step("stop forwarders"),
      step("quit"),
  };
  // Only the names of steps that threw are returned; the step with a null action is neither run
  // nor counted as failed.
  EXPECT_EQ(RunExitSteps(steps), std::vector<std::string>{"close windows"});
  EXPECT_EQ(ran, (std::vector<std::string>{"stop ai", "close windows", "save", "stop forwarders", "quit"}));
}

}  // namespace
}  // namespace ZorvWeb
