// The pop-up browser window on the sim backend: its folder, the user agent call, new windows,
// the title, the address box and the close.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/json.hpp>

#include "browser/tan_window.h"
#include "platform/sim/sim_browser_environment.h"
#include "platform/sim/sim_web_view.h"
#include "platform/sim/sim_window_host.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using platform::sim::SimBrowserLauncher;
using platform::sim::SimCall;
using platform::sim::SimWebView;
using platform::sim::SimWindowHost;

namespace {

class TanWindowTest : public ZorvWeb::testing::ToolTest {
 protected:
  void TearDown() override {
    // The browser a window leaves closes on the dispatcher: let it end before the test does.
    owned_.reset();
    dispatcher.RunUntilIdle();
    ToolTest::TearDown();
  }
  TanWindow& Make() {
    owned_ = std::make_unique<TanWindow>(mytool, host, launcher);
    return *owned_;
  }
  std::shared_ptr<SimWebView> Page() { return launcher.Last() ? launcher.Last()->LastView() : nullptr; }
  // Opens `url` and lets the start run to its end.
  void Start(TanWindow& window, const std::string& url) {
    window.Open(url);
    dispatcher.RunUntilIdle();
  }

  SimBrowserLauncher launcher{dispatcher};
  SimWindowHost host;
  std::unique_ptr<TanWindow> owned_;
};

TEST_F(TanWindowTest, OneFolderPerAddressTheFixedUserAgentThenTheAddress) {
  TanWindow& window = Make();
  Start(window, "https://shop.example.test/item?id=1");
  const std::string folder = app_dir.string() + "/" + Tool::HashString("https://shop.example.test/item?id=1") + "/data";
  EXPECT_EQ(TanWindow::DataFolder(app_dir.string(), "https://shop.example.test/item?id=1"), folder);
  ASSERT_NE(launcher.Last(), nullptr);
  EXPECT_EQ(launcher.Last()->Options().user_data_folder, folder);
  EXPECT_EQ(launcher.Last()->Options().additional_browser_arguments, "");
  EXPECT_FALSE(launcher.Last()->Options().browser_extensions_enabled);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const auto page = Page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Placement(), platform::ViewPlacement::OwnWindow);
  const auto calls = page->CallsOf("CallDevToolsProtocolMethod");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0], "Emulation.setUserAgentOverride");
  EXPECT_EQ(boost::json::parse(calls[0].args[1]), boost::json::parse(R"({
    "userAgent": "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/138.0.0.0 Safari/537.36",
    "platform": "Windows",
    "userAgentMetadata": {
      "brands": [{"brand": "Chromium", "version": "138"}, {"brand": "Not A;Brand", "version": "0"}],
      "fullVersion": "138.0.0.0", "platform": "Windows", "platformVersion": "10.0.0",
      "architecture": "x86_64", "model": "", "mobile": false}})"));
  // The override comes before the page is asked for.
  const auto names = page->CallNames();
  const auto ua = std::find(names.begin(), names.end(), "CallDevToolsProtocolMethod");
  const auto nav = std::find(names.begin(), names.end(), "Navigate");
  EXPECT_LT(ua, nav);
  EXPECT_EQ(page->CallsOf("Navigate").at(0).args, std::vector<std::string>{"https://shop.example.test/item?id=1"});
  EXPECT_EQ(window.UrlBoxText(), "https://shop.example.test/item?id=1");

  // Another address, another folder; the same one again, the same folder.
  EXPECT_NE(TanWindow::DataFolder("/a", "https://shop.example.test/item?id=2"), TanWindow::DataFolder("/a", "https://shop.example.test/item?id=1"));
}

TEST_F(TanWindowTest, NewWindowsOpenInTheSameViewAndOnlyWebAddressesAreFollowed) {
  TanWindow& window = Make();
  Start(window, "https://a.test/");
  const auto page = Page();
  page->ClearCalls();
  EXPECT_TRUE(page->RaiseNewWindow("https://b.test/login"));
  EXPECT_EQ(window.UrlBoxText(), "https://b.test/login");
  EXPECT_EQ(page->CallsOf("Navigate"), (std::vector<SimCall>{{"Navigate", {"https://b.test/login"}}}));
  for (const char* uri : {"file:///etc/passwd", "javascript:alert(1)", "chrome://settings"}) {
    EXPECT_TRUE(page->RaiseNewWindow(uri)) << uri;  // no second window either
  }
  EXPECT_EQ(page->CountOf("Navigate"), 1u);
  EXPECT_EQ(window.UrlBoxText(), "https://b.test/login");
  EXPECT_EQ(launcher.Last()->Views().size(), 1u);
}

TEST_F(TanWindowTest, TheTitleFollowsEveryNavigationSuccessfulOrNot) {
  TanWindow& window = Make();
  int changes = 0;
  window.texts_changed = [&] { ++changes; };
  Start(window, "https://a.test/");
  const auto page = Page();
  page->SetDocumentTitle("商品详情");
  page->CompleteNavigation({true, 200, {}});
  EXPECT_EQ(window.TitleText(), "商品详情");
  page->SetDocumentTitle("");
  page->CompleteNavigation({false, 0, "net::ERR_NAME_NOT_RESOLVED"});
  EXPECT_EQ(window.TitleText(), "");
  EXPECT_GT(changes, 0);
  // A title the browser reports late is taken from the page.
  page->SetDocumentTitle("https://a.test/");
  page->SetScriptResult("document.title", std::string("\"店铺首页\""));
  page->CompleteNavigation({true, 200, {}});
  EXPECT_EQ(window.TitleText(), "https://a.test/");
  dispatcher.RunUntilIdle();
  EXPECT_EQ(window.TitleText(), "店铺首页");
}

TEST_F(TanWindowTest, EnterOpensOnlyAnAbsoluteAddressAsTyped) {
  TanWindow& window = Make();
  Start(window, "https://a.test/");
  const auto page = Page();
  page->ClearCalls();
  window.UrlBoxText("https://c.test/x");
  window.UrlBox_KeyDown(65);  // a letter: nothing
  EXPECT_EQ(page->CountOf("Navigate"), 0u);
  window.UrlBox_KeyDown(TanWindow::kEnterKey);
  EXPECT_EQ(page->Source(), "https://c.test/x");
  window.UrlBoxText("www.example.test");  // no scheme is added
  window.UrlBox_KeyDown(TanWindow::kEnterKey);
  EXPECT_EQ(page->CallsOf("Navigate").back().args, std::vector<std::string>{"www.example.test"});
  EXPECT_EQ(page->Source(), "https://c.test/x");
  EXPECT_EQ(window.TitleText(), TanWindow::kNotAnAddress);
}

TEST_F(TanWindowTest, ClosingTheWindowEndsItsBrowserAndKeepsTheFolder) {
  TanWindow& window = Make();
  Start(window, "https://a.test/");
  const auto environment = launcher.Last();
  const auto page = Page();
  host.UserCloses();
  dispatcher.RunUntilIdle();
  EXPECT_TRUE(host.IsClosed());
  EXPECT_TRUE(page->IsClosed());
  EXPECT_FALSE(environment->IsRunning());
  EXPECT_EQ(window.View(), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(TanWindow::DataFolder(app_dir.string(), "https://a.test/")));
  window.CloseWebView();  // nothing left: nothing happens
}

TEST_F(TanWindowTest, AFailedLaunchIsShownAndAWindowGoneDuringTheStartTouchesNothing) {
  {
    TanWindow& window = Make();
    launcher.FailNextLaunch("no chromium");
    Start(window, "https://a.test/");
    EXPECT_EQ(window.StartError(), "no chromium");
    EXPECT_NE(window.TitleText().find("no chromium"), std::string::npos);
  }
  {
    SimWindowHost other;
    auto window = std::make_unique<TanWindow>(mytool, other, launcher);
    window->Open("https://a.test/");
    window.reset();  // before the browser is up
    dispatcher.RunUntilIdle();
    ASSERT_NE(launcher.Last(), nullptr);
    EXPECT_FALSE(launcher.Last()->IsRunning());
    EXPECT_TRUE(launcher.Last()->Views().empty());
  }
}

}  // namespace
