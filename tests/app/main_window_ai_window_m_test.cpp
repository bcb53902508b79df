// The AI window as the main window keeps it: made once with the other windows, shown by its
// button, and at the exit its page and browser end before the loop quits.
#include <gtest/gtest.h>

#include "app/main_window_windows_fixture.h"
#include "windows/ai_window_m.h"

namespace ZorvWeb {
namespace {

using platform::sim::SimWebView;

class MainWindowAiWindowTest : public testing::MainWindowWindowsFixture {
 protected:
  AIWindowM* CreateAiWindow() override {
    ++ai_made;
    ai = std::make_unique<AIWindowM>(mytool, ai_host, ai_launcher);
    return ai.get();
  }
  void ActivateAiWindow() override { ai_host.Activate(); }

  platform::sim::SimWindowHost ai_host;
  platform::sim::SimBrowserLauncher ai_launcher{dispatcher};
  std::unique_ptr<AIWindowM> ai;
  int ai_made = 0;
};

TEST_F(MainWindowAiWindowTest, MadeOnceShownByItsButtonAndEndedBeforeTheQuit) {
  mytool.services.processes = &processes;
  mytool.DataFile = (app_dir / "d.d").string();
  bool quit = false;
  MainWindowParts parts{&mytool, &host, &tray, &processes, nullptr, &sound, this,
                        [this] { return EdgeControl::Create({&mytool, &launcher, false}); }, [&] { quit = true; }};
  MainWindow window(parts);
  window.Construct({});
  dispatcher.RunUntilIdle();
  window.CreateWindows();
  EXPECT_EQ(ai_made, 1);
  EXPECT_EQ(window.AiWindowM(), ai.get());
  EXPECT_TRUE(ai_launcher.Launched().empty());

  window.AiWindowButton_Click();
  dispatcher.RunUntilIdle();
  EXPECT_TRUE(ai_host.IsVisible());
  ASSERT_EQ(ai_launcher.Launched().size(), 1u);
  const auto page = std::static_pointer_cast<SimWebView>(ai->Page());
  ASSERT_TRUE(page);

  window.ExitApp();
  EXPECT_TRUE(window.FailedExitSteps().empty());
  EXPECT_TRUE(ai_host.IsClosed());
  EXPECT_TRUE(page->IsClosed());
  EXPECT_FALSE(quit) << "the quit waits for the AI window's browser too";
  dispatcher.RunFor(std::chrono::seconds(1));
  EXPECT_FALSE(ai_launcher.Launched()[0]->IsRunning());
  EXPECT_TRUE(quit);
}

}  // namespace
}  // namespace ZorvWeb
