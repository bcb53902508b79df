// Task windows at the exit: the ones still open close before the browsers their pages live in,
// so no window is left drawing a page that its browser took away.
#include <gtest/gtest.h>

#include "app/main_window_windows_fixture.h"
#include "windows/sim_task_windows.h"

namespace ZorvWeb {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimWebView;

class MainWindowTaskWindowsTest : public testing::MainWindowWindowsFixture {
 protected:
  SimTaskWindows task_windows{mytool};
};

TEST_F(MainWindowTaskWindowsTest, RunningTaskWindowsCloseBeforeTheBrowsersAtTheExit) {
  mytool.services.processes = &processes;
  mytool.DataFile = (app_dir / "d.d").string();
  auto set = std::make_shared<Jctext>();
  set->JSName("店铺");
  set->JSall4("J|600|'slow'\nJ|0|'never'");
  set->JSall5("J|600|'slow'");
  mytool.mdWiewMode->JctextItems()->Append(set);
  auto profile = std::make_shared<EdgeControlModel>();
  profile->IsE(true);
  profile->Title("A");
  profile->JSName("店铺");
  profile->Url("https://shop.test/list");
  mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>({profile}));

  bool quit = false;
  MainWindowParts parts{&mytool, &host, &tray, &processes, nullptr, &sound, this,
                        [this] { return EdgeControl::Create({&mytool, &launcher, false, &task_windows}); },
                        [&] { quit = true; }};
  parts.task_windows = &task_windows;
  MainWindow window(parts);
  window.Construct({});
  dispatcher.RunUntilIdle();
  ASSERT_EQ(window.Controls().size(), 1u);
  const EdgeControlPtr control = window.Controls()[0];
  control->Button_Click_5();
  control->mycaijisp_Click();
  dispatcher.RunFor(5s);  // both runs wait in their first line
  std::vector<std::shared_ptr<SimWebView>> pages;
  std::vector<bool> closed_by_browser(2, false);
  for (std::size_t n = 0; n < 2; ++n) {
    auto task = task_windows.Window(n);
    ASSERT_TRUE(task && task->Page());
    pages.push_back(std::static_pointer_cast<SimWebView>(task->Page()));
    pages.back()->Closed().Add([&closed_by_browser, n] { closed_by_browser[n] = true; });
  }
  // A third started but not yet given its page: it closes too and never makes one.
  control->Dscl();
  auto third = task_windows.Window(2);

  window.ExitApp();
  EXPECT_TRUE(window.FailedExitSteps().empty());
  for (std::size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    auto task = task_windows.Window(n);
    ASSERT_TRUE(task);
    EXPECT_TRUE(SimTaskWindows::ViewOf(*task).host.IsClosed());
    EXPECT_FALSE(task->Core().Running);
    EXPECT_EQ(task->Page(), nullptr);
  }
  for (std::size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(pages[n]->IsClosed());
    EXPECT_EQ(pages[n]->CountOf("Stop"), 1u);
    EXPECT_EQ(pages[n]->CountOf("Close"), 1u);
    EXPECT_FALSE(closed_by_browser[n]) << "the window closed its page before the browser ended";
  }
  pages.clear();

  dispatcher.RunFor(1s);
  EXPECT_TRUE(quit);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->Page(), nullptr);
  EXPECT_TRUE(SimTaskWindows::ViewOf(*third).shown_pages.empty()) << "no page made after the exit";
  third.reset();
  dispatcher.RunFor(std::chrono::minutes(11));  // the runs' waits end and find their pages gone
  EXPECT_EQ(task_windows.Alive(), 0u) << "nothing of them is left once their runs have wound down";
}

}  // namespace
}  // namespace ZorvWeb
