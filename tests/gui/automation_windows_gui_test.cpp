// The customer finder and the shipping window on a private display with real headless
// Chromium: each opened over a page served on 127.0.0.1, looked at, and closed; screenshots of
// the whole display are left in the screenshot folder for a person to look at.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "automation/service_lookup.h"
#include "frame_fit.h"
#include "platform/gtk/gtk_message_box.h"
#include "platform/gtk/page_run_window_view.h"
#include "platform/sim/sim_confirm_box.h"
#include "web_view_gui_fixture.h"
#include "windows/customer_finder_window.h"
#include "windows/shipping_window.h"

using namespace std::chrono_literals;

namespace ZorvWeb {
namespace {

using platform::gtk::PageRunWindowGtkView;

constexpr const char* kSearchPage = R"(<!doctype html><title>search</title>
<body style="margin:0;font:20px sans-serif;background:#fafafa">
<h2 style="margin:24px">搜索：台灯</h2>
<a class="feeds-item-wrap--rGdH_KoF" href="/item/1" style="display:block;margin:24px;padding:16px;background:#ffe082">
  九成新台灯 ¥35</a>
<section style="margin:24px">
  <div class="search-pagination-page-box--AbqmJFFp" style="display:inline">1</div>
  <div class="search-pagination-page-box--AbqmJFFp" style="display:inline">2</div>
  <div class="search-pagination-page-box--AbqmJFFp" style="display:inline">3</div>
</section>
<script>
// Entries for every result page the finder may ask for, so that the run goes on while the
// test looks at it.
for (let n = 4; n <= 11; ++n) document.querySelector('section').insertAdjacentHTML('beforeend',
  '<div class="search-pagination-page-box--AbqmJFFp" style="display:inline"> ' + n + '</div>');
</script>
</body>)";

constexpr const char* kSellerPage = R"(<!doctype html><title>seller</title>
<body style="margin:0;font:24px sans-serif;background:#e3f2fd"><h2 style="margin:24px">卖家中心</h2>
<div style="margin:24px">交易</div></body>)";

// The dialog that asks before a close, once it is shown.
Gtk::MessageDialog* OpenQuestion() {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window);
    if (dialog && dialog->get_visible()) return dialog;
  }
  return nullptr;
}

class AutomationWindowsGuiTest : public testing::WebViewGuiTest {
 protected:
  void SetUp() override {
    WebViewGuiTest::SetUp();
    Server().Route("/search", {200, "text/html; charset=utf-8", kSearchPage, {}});
    Server().Route("/seller", {200, "text/html; charset=utf-8", kSellerPage, {}});
  }
  AutomationWindowServices Services() { return {Dispatcher(), confirm, messages, Temp().string()}; }
  // Brings a parked window into sight for the picture, and waits for the page in it.
  bool ShowForPicture(PageRunWindowGtkView& view) {
    view.Host().Move(0, 0);
    view.Host().Resize(1000, 640);
    view.window().present();
    return RunUntil([&] { return testing::ShowsAFrameAtItsWidth(view.Slot().Widget()); }, 60s);
  }

  platform::sim::SimConfirmBox confirm;  // not used: each window asks with its own dialog
  platform::gtk::GtkMessageBox messages{Dispatcher()};
};

TEST_F(AutomationWindowsGuiTest, TheCustomerFinderShowsItsPageAndAsksBeforeItCloses) {
  std::filesystem::create_directories(Temp() / "ZorvAIMsg");
  std::ofstream(Temp() / "ZorvAIMsg" / "config.json") << R"({"zdzkkey":"台灯","zdzkkey2":"你好"})";
  auto view = std::make_unique<PageRunWindowGtkView>(Dispatcher(), "客户查找");
  PageRunWindowGtkView* gtk_view = view.get();
  // A listing without an avatar gives no poster to ask about: the run pages on meanwhile.
  auto window =
      CustomerFinderWindow::Create(Services(), std::move(view), std::make_shared<HttpServiceLookup>(Dispatcher()));
  window->core().ServiceUrl = Server().Url("/chatzhaofind");
  int callbacks = 0;
  window->SetCloseCallback([&] { ++callbacks; });
  window->Activate();
  window->Init(Environment(), Server().Url("/search"));
  const platform::Rect parked = gtk_view->Host().Bounds();
  const platform::Rect work = gtk_view->Host().WorkArea();
  EXPECT_EQ(parked.x, work.width - 5);
  EXPECT_EQ(parked.y, work.height - 5);
  ASSERT_TRUE(ShowForPicture(*gtk_view));
  SaveScreen("customer_finder_window");

  gtk_view->window().close();
  ASSERT_TRUE(RunUntil([] { return OpenQuestion() != nullptr; }, 10s));
  EXPECT_TRUE(gtk_view->window().get_visible()) << "the close waits for the answer";
  Pump(300ms);
  SaveScreen("customer_finder_close_question");
  Gtk::MessageDialog* question = OpenQuestion();
  EXPECT_EQ(question->get_title(), "提示-确定后5秒自动关闭！");
  question->response(Gtk::ResponseType::OK);
  EXPECT_FALSE(window->core().Running);
  const std::weak_ptr<CustomerFinderWindow> weak = window;
  window.reset();
  ASSERT_TRUE(RunUntil([&] { return weak.expired(); }, 30s));
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(Server().RequestsFor("/chatzhaofind").empty());
}

TEST_F(AutomationWindowsGuiTest, ThePolishingWindowShowsItsPageUnderItsTitleAndClosesItself) {
  auto view = std::make_unique<PageRunWindowGtkView>(Dispatcher(), "自动发货");
  PageRunWindowGtkView* gtk_view = view.get();
  auto window = ShippingWindow::Create(Services(), std::move(view));
  int callbacks = 0;
  window->SetCloseCallback([&] { ++callbacks; });
  window->Activate();
  window->Init(Environment(), Server().Url("/seller"), 1);
  EXPECT_EQ(gtk_view->window().get_title(), "自动化脚本，正在擦亮！别动！");
  ASSERT_TRUE(ShowForPicture(*gtk_view));
  SaveScreen("shipping_window_polishing");
  const std::weak_ptr<ShippingWindow> weak = window;
  window.reset();
  // 5 s start wait, no step, 3 s close delay.
  ASSERT_TRUE(RunUntil([&] { return weak.expired(); }, 60s));
  EXPECT_EQ(callbacks, 1);
}

}  // namespace
}  // namespace ZorvWeb
