// The task window and the AI window on a private display with real headless Chromium: each
// opened over a page served on 127.0.0.1, drawn, closed as the user closes it; a screenshot
// of each is left in the build folder for a person to look at.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>

#include "browser_fixture.h"
#include "frame_fit.h"
#include "platform/chromium/chromium_environment.h"
#include "platform/gtk/ai_window_m_view.h"
#include "platform/gtk/task_window_view.h"
#include "test_http_server.h"
#include "tool/tool.h"
#include "windows/task_window.h"
// Last: it brings in Xlib, whose macros clash with the headers above.
#include "windows_gui_fixture.h"

using namespace std::chrono_literals;

namespace ZorvWeb {
namespace {

class TaskWindowsGuiTest : public WindowsGuiTest {
 protected:
  void SetUp() override {
    WindowsGuiTest::SetUp();
    server.Route("/shop", {200, "text/html; charset=utf-8",
                           "<title>shop</title><body style='margin:0;background:#2e7d32;color:white;font:32px sans-serif'>"
                           "<h1 style='margin:40px'>店铺首页</h1></body>",
                           {}});
    server.Route("/ai", {200, "text/html; charset=utf-8",
                         "<title>ai</title><body style='margin:0;background:#1565c0;color:white;font:32px sans-serif'>"
                         "<h1 style='margin:40px'>AI 助手</h1></body>",
                         {}});
  }
  // A page's start is given longer than a window's.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    return WindowsGuiTest::RunUntil(done, limit);
  }
  // The page's answer to `script` as JSON text ("" when the call failed).
  std::string Eval(platform::WebView& page, const std::string& script) {
    auto answer = page.ExecuteScript(script);
    RunUntil([&] { return answer.Done(); });
    return answer.Done() && answer.Result() ? answer.Result().Value() : std::string();
  }
  platform::chromium::ChromiumLauncher launcher{dispatcher, testing::BrowserFixture::TestConfig()};
  testing::TestHttpServer server;
};

TEST_F(TaskWindowsGuiTest, ATaskWindowShowsItsPageAndAFirstCloseEndsTheRun) {
  platform::EnvironmentOptions options;
  options.user_data_folder = (app_dir / "data/0").string();
  auto made = launcher.CreateEnvironment(std::move(options));
  ASSERT_TRUE(RunUntil([&] { return made.Done(); }, 60s));
  ASSERT_TRUE(made.Result()) << made.Result().ErrorText();
  const auto env = made.Result().Value();

  auto profile = std::make_shared<EdgeControlModel>();
  profile->Index(0);
  profile->Title("店");
  mytool.CenterWindows = true;  // in sight, so it can be looked at
  auto view = std::make_unique<platform::gtk::TaskWindowGtkView>(dispatcher);
  auto* gtk_view = view.get();
  auto window = TaskWindow::Create(mytool, std::move(view));
  bool closed_callback = false;
  window->SetCloseCallback([&] { closed_callback = true; });
  window->Activate();
  window->Init(env, server.Url("/shop"), "J|600|1", profile, "正在执行自动自定义任务", "ZDYRWKEY");
  Gtk::Window& gtk_window = gtk_view->window();
  EXPECT_EQ(gtk_window.get_title(), "1-店-正在执行自动自定义任务");
  ASSERT_TRUE(RunUntil([&] { return gtk_view->Slot().Widget() && gtk_view->Slot().Widget()->FramesDrawn() > 0; }, 60s));
  ASSERT_TRUE(RunUntil([&] { return window->Page() && Eval(*window->Page(), "document.title") == "\"shop\""; }));
  ASSERT_TRUE(RunUntil([&] { return testing::ShowsAFrameAtItsWidth(gtk_view->Slot().Widget()); }, 60s));
  Screenshot(gtk_window, "task_window");

  // The user closes it while the script waits: the run ends, the window goes 3 s later.
  gtk_window.close();
  EXPECT_TRUE(gtk_window.get_visible()) << "the first close only ends the run";
  EXPECT_FALSE(window->Core().Running);
  std::weak_ptr<TaskWindow> weak = window;
  window.reset();
  ASSERT_TRUE(RunUntil([&] { return closed_callback; }, 30s));
  ASSERT_TRUE(RunUntil([&] { return weak.expired(); }, 10s));
  auto closing = env->Close();
  RunUntil([&] { return closing.Done(); }, 30s);
}

TEST_F(TaskWindowsGuiTest, TheAiWindowShowsItsPageHidesOnCloseAndEndsAtExit) {
  mytool.settings.Set(kSettingAiWindowUrl, server.Url("/ai"));
  platform::gtk::AIWindowMView view(mytool, launcher);
  view.host().Activate();
  ASSERT_TRUE(RunUntil([&] { return view.Slot().Widget() && view.Slot().Widget()->FramesDrawn() > 0; }, 60s));
  ASSERT_TRUE(RunUntil([&] { return Eval(*view.ai_window().Page(), "document.title") == "\"ai\""; }));
  ASSERT_TRUE(RunUntil([&] { return testing::ShowsAFrameAtItsWidth(view.Slot().Widget()); }, 60s));
  Screenshot(view.window(), "ai_window");
  EXPECT_TRUE(std::filesystem::exists(app_dir / "data/ai")) << "a data folder of its own";

  const auto page = view.ai_window().Page();
  view.window().close();
  EXPECT_FALSE(view.window().get_visible());
  EXPECT_FALSE(page->IsClosed()) << "hidden, the page kept";
  view.host().Activate();
  EXPECT_TRUE(view.window().get_visible());
  EXPECT_EQ(view.ai_window().Page(), page);

  const std::weak_ptr<platform::BrowserEnvironment> env = view.ai_window().Environment();
  view.ai_window().CloseWindow(true);
  EXPECT_TRUE(page->IsClosed());
  EXPECT_TRUE(view.host().IsClosed());
  EXPECT_TRUE(RunUntil([&] { auto e = env.lock(); return !e || !e->IsRunning(); }, 30s));
  // Not running is not yet exited: the browser's process watcher posts its end to this
  // loop, which must outlive it.
  if (auto e = env.lock()) {
    auto closing = e->Close();
    EXPECT_TRUE(RunUntil([&] { return closing.Done(); }, 60s));
  }
}

}  // namespace
}  // namespace ZorvWeb
