// The windows that carry a page of their own (the pop-up browser) on a private display, over
// real headless Chromium and pages served on 127.0.0.1, with a screenshot of each.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/gtk/tan_window_view.h"
#include "browser/edge_control.h"
#include "platform/gtk/caiji_dog_view.h"
#include "browser_fixture.h"
#include "platform/chromium/chromium_environment.h"
#include "test_http_server.h"
#include "windows_gui_fixture.h"

namespace ZorvWeb {
namespace {

using testing::HttpReply;

class BrowserWindowsGuiTest : public WindowsGuiTest {
 protected:
  void SetUp() override {
    WindowsGuiTest::SetUp();
    launcher = std::make_unique<platform::chromium::ChromiumLauncher>(dispatcher, testing::BrowserFixture::TestConfig());
    HttpReply shop;
    shop.body =
        "<!doctype html><title>闲置好物</title><body style='font:20px sans-serif;margin:40px'>"
        "<h1 style='color:#e85d04'>闲置好物</h1><p>九成新连衣裙，包邮。</p>"
        "<a href='/detail'>查看详情</a></body>";
    server.Route("/shop", shop);
    HttpReply detail;
    detail.body = "<!doctype html><title>商品详情</title><p>详情</p>";
    server.Route("/detail", detail);
  }

  testing::TestHttpServer server;
  std::unique_ptr<platform::chromium::ChromiumLauncher> launcher;
};

TEST_F(BrowserWindowsGuiTest, PopUpBrowserShowsThePageItsTitleAndTakesATypedAddress) {
  auto view = std::make_unique<gtkapp::TanWindowView>(mytool, dispatcher, *launcher);
  view->browser().Open(server.Url("/shop"));
  ASSERT_TRUE(RunUntil([&] { return view->TitleText().get_text() == "闲置好物"; }, 60s))
      << view->browser().StartError();
  EXPECT_EQ(std::string(view->UrlBox().get_text()), server.Url("/shop"));
  ASSERT_NE(view->Page(), nullptr);
  ASSERT_TRUE(RunUntil([&] { return view->Page()->FramesDrawn() > 0; }, 60s));
  Pump(500ms);
  Screenshot(view->window(), "pop_up_browser");

  view->UrlBox().set_text(server.Url("/detail"));
  g_signal_emit_by_name(view->UrlBox().gobj(), "activate");
  ASSERT_TRUE(RunUntil([&] { return view->TitleText().get_text() == "商品详情"; }, 60s));

  std::weak_ptr<platform::BrowserEnvironment> environment = view->browser().Environment();
  view->window().close();  // the close box: the window and its browser end
  EXPECT_TRUE(view->host().IsClosed());
  ASSERT_TRUE(RunUntil([&] { auto e = environment.lock(); return !e || !e->IsRunning(); }, 60s));
  view.reset();
  // Not running is not yet exited: the browser's process watcher posts its end to this
  // loop, so the loop must outlive it, until the environment has gone.
  ASSERT_TRUE(RunUntil([&] { return environment.expired(); }, 60s));
}

TEST_F(BrowserWindowsGuiTest, ScriptRunnerListsTheLinksOfAnOpenProfilesPage) {
  auto profile = std::make_shared<EdgeControlModel>();
  profile->IsE(true);
  profile->Url(server.Url("/shop"));
  mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>({profile}));
  auto control = EdgeControl::Create({&mytool, launcher.get(), false});
  control->Index(0);
  ASSERT_TRUE(RunUntil([&] { return profile->IsOpen() && control->Browser(); }, 60s));

  auto view = std::make_unique<platform::gtk::CaijiDogView>(mytool);
  view->runner().Show(0);
  auto text = [](Gtk::TextView& box) { return std::string(box.get_buffer()->get_text()); };
  ASSERT_TRUE(RunUntil([&] { return !text(view->ScriptBox()).empty(); }));
  EXPECT_NE(text(view->ScriptBox()).find("matchAll"), std::string::npos);
  // The page may still be loading: run until its link is there.
  ASSERT_TRUE(RunUntil([&] {
    if (text(view->ResultBox()) == R"(["/detail"])") return true;
    view->window().activate_action("dog.run");
    Pump(200ms);
    return false;
  }, 60s)) << text(view->ResultBox());
  Pump(300ms);
  Screenshot(view->window(), "script_runner");
  view->window().activate_action("dog.close");
  EXPECT_TRUE(view->host().IsClosed());
  view.reset();

  std::weak_ptr<platform::BrowserEnvironment> environment = control->Environment();
  mytool.CloseAllBrowsers(true);
  control.reset();
  ASSERT_TRUE(RunUntil([&] { return environment.expired(); }, 60s));
}

}  // namespace
}  // namespace ZorvWeb
