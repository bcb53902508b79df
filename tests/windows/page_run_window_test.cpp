// The customer finder and shipping windows around their cores, on the sim backend: the
// window's placement and title, its page, pop-ups, the close question and the delayed close.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "automation/sim_service_lookup.h"
#include "automation/window_scripts.h"
#include "platform/sim/sim_browser_environment.h"
#include "platform/sim/sim_confirm_box.h"
#include "platform/sim/sim_dispatcher.h"
#include "platform/sim/sim_message_box.h"
#include "platform/sim/sim_web_view.h"
#include "platform/sim/sim_window_host.h"
#include "windows/customer_finder_window.h"
#include "windows/shipping_window.h"

using namespace std::chrono_literals;
namespace scripts = ZorvWeb::window_scripts;
namespace sim = ZorvWeb::platform::sim;
using ZorvWeb::PageWindowView;

namespace {

// Records into the test's `shown`, which outlives the view.
class SimPageWindowView final : public PageWindowView {
 public:
  SimPageWindowView(sim::SimWindowHost& host, bool& shown) : host_(host), shown_(shown) {}
  ZorvWeb::platform::WindowHost& Host() override { return host_; }
  void ShowPage(std::shared_ptr<ZorvWeb::platform::WebView> page) override { shown_ = page != nullptr; }

 private:
  sim::SimWindowHost& host_;
  bool& shown_;
};

struct WindowWorld {
  sim::SimDispatcher d;
  sim::SimConfirmBox confirm;
  sim::SimMessageBox messages;
  sim::SimWindowHost host;
  std::shared_ptr<sim::SimBrowserEnvironment> env = std::make_shared<sim::SimBrowserEnvironment>(
      d, ZorvWeb::platform::EnvironmentOptions{}, std::make_shared<sim::SimProfileStore>());
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("zorv-page-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  bool page_shown = false;
  int callbacks = 0;

  WindowWorld() { std::filesystem::create_directories(dir / "ZorvAIMsg"); }
  ~WindowWorld() { std::filesystem::remove_all(dir); }
  ZorvWeb::AutomationWindowServices Services() { return {d, confirm, messages, dir.string()}; }
  std::unique_ptr<PageWindowView> View() { return std::make_unique<SimPageWindowView>(host, page_shown); }
};

TEST(ShippingWindowTest, ShipsOverItsOwnPageParkedOutOfSightAndClosesItselfAfterwards) {
  WindowWorld w;
  int orders = 2;
  auto window = ZorvWeb::OpenShippingWindow(w.Services(), w.View(), w.env, "https://seller.test/", 0,
                                            [&] { ++w.callbacks; });
  EXPECT_EQ(w.host.Title(), "自动化脚本，正在发货！别动！");
  EXPECT_EQ(w.host.Icon(), w.dir.string() + "/Assets/img/chrome.ico");
  EXPECT_EQ(w.host.Bounds().x, 1915);
  EXPECT_EQ(w.host.Bounds().y, 1035);
  w.d.RunFor(1s);
  const std::shared_ptr<sim::SimWebView> page = w.env->LastView();
  ASSERT_TRUE(page);
  EXPECT_TRUE(w.page_shown);
  page->SetScriptHandler([&](const std::string& script) -> ZorvWeb::platform::Result<std::string> {
    if (script == scripts::ShipActionScript("can_ship")) return std::string(orders > 0 ? "true" : "false");
    if (script == scripts::ShipActionScript("pending")) return std::to_string(orders);
    if (script == scripts::ShipActionScript("confirm")) --orders;
    return std::string("null");
  });
  // A pop-up opens in the same page, an address other than http(s) nowhere.
  EXPECT_TRUE(page->RaiseNewWindow("https://seller.test/order/1"));
  EXPECT_TRUE(page->RaiseNewWindow("file:///etc/passwd"));
  const auto navigations = page->CallsOf("Navigate");
  ASSERT_EQ(navigations.size(), 2u);
  EXPECT_EQ(navigations[0].args.at(0), "https://seller.test/");
  EXPECT_EQ(navigations[1].args.at(0), "https://seller.test/order/1");

  const std::weak_ptr<ZorvWeb::ShippingWindow> weak = window;
  window.reset();  // the window keeps itself while it is open
  w.d.RunUntilEmpty(1h);
  EXPECT_EQ(orders, 0);
  EXPECT_TRUE(w.host.IsClosed());
  EXPECT_TRUE(page->IsClosed());
  EXPECT_FALSE(w.page_shown);
  EXPECT_EQ(w.callbacks, 1);
  EXPECT_TRUE(weak.expired());
}

TEST(ShippingWindowTest, TheCloseBoxAsksFirstAndOkClosesThreeSecondsLater) {
  WindowWorld w;
  auto window = ZorvWeb::OpenShippingWindow(w.Services(), w.View(), w.env, "https://seller.test/", 1,
                                            [&] { ++w.callbacks; });
  EXPECT_EQ(w.host.Title(), "自动化脚本，正在擦亮！别动！");
  w.d.RunFor(1s);
  w.host.UserCloses();
  EXPECT_FALSE(w.host.IsClosed());
  ASSERT_EQ(w.confirm.Asked().size(), 1u);
  w.confirm.Answer(false);
  w.host.UserCloses();
  w.confirm.Answer(true);
  w.d.RunFor(2900ms);
  EXPECT_FALSE(w.host.IsClosed());
  w.d.RunFor(200ms);
  EXPECT_TRUE(w.host.IsClosed());
  EXPECT_EQ(w.callbacks, 1);
  w.d.RunUntilEmpty(1h);
}

TEST(CustomerFinderWindowTest, ReadsItsTextsFromTheServiceConfigurationAndRunsOnItsPage) {
  WindowWorld w;
  std::ofstream(w.dir / "ZorvAIMsg" / "config.json") << "\xEF\xBB\xBF{\"zdzkkey\":\"台灯\",\"zdzkkey2\":\"你好\"}";
  auto lookup = std::make_shared<ZorvWeb::SimServiceLookup>(w.d);
  auto window = ZorvWeb::CustomerFinderWindow::Create(w.Services(), w.View(), lookup);
  window->SetCloseCallback([&] { ++w.callbacks; });
  window->Init(w.env, "https://market.test/search?q=lamp");
  EXPECT_EQ(w.host.Title(), "");
  EXPECT_EQ(w.host.Bounds().x, 1915);
  w.d.RunFor(1s);
  EXPECT_EQ(window->core().ProductTitle, "台灯");
  EXPECT_EQ(window->core().Greeting, "你好");
  EXPECT_TRUE(w.messages.Shown().empty());
  const std::shared_ptr<sim::SimWebView> page = w.env->LastView();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->CallsOf("Navigate").at(0).args.at(0), "https://market.test/search?q=lamp");
  // The list is scanned 3 s after the load; a page without listings asks nobody, and after
  // the eleventh the run stops and says so.
  w.d.RunUntilEmpty(1h);
  EXPECT_EQ(page->CallsOf("ExecuteScript").at(0).args.at(0), scripts::CustomerListScript());
  EXPECT_TRUE(lookup->Requests().empty());
  ASSERT_EQ(w.messages.Shown().size(), 1u);
  EXPECT_NE(w.messages.Shown()[0].text.find("第 11 页"), std::string::npos);
  EXPECT_EQ(window->core().PageNumber, 11);
  EXPECT_TRUE(w.host.IsClosed());
  EXPECT_EQ(w.callbacks, 1);
}

TEST(CustomerFinderWindowTest, AMissingConfigurationIsSaidAndTheRunGoesOnWithEmptyTexts) {
  WindowWorld w;
  auto window = ZorvWeb::CustomerFinderWindow::Create(w.Services(), w.View(),
                                                      std::make_shared<ZorvWeb::SimServiceLookup>(w.d));
  window->Init(w.env, "https://market.test/search");
  w.d.RunFor(1s);
  ASSERT_EQ(w.messages.Shown().size(), 1u);
  EXPECT_NE(w.messages.Shown()[0].text.find("config.json"), std::string::npos);
  EXPECT_TRUE(window->core().Running);
  w.host.UserCloses();
  w.confirm.Answer(true);
  w.d.RunUntilEmpty(1h);
  EXPECT_TRUE(w.host.IsClosed());
}

}  // namespace
