// The pop-up browser window in real headless Chromium: a local server sees the fixed desktop
// user agent, and the same address opened again finds its storage in the same folder.

#include <gtest/gtest.h>

#include "browser/tan_window.h"
#include "browser_fixture.h"
#include "platform/sim/sim_window_host.h"
#include "tool/tool.h"

using namespace ZorvWeb;
using ZorvWeb::testing::BrowserFixture;
using ZorvWeb::testing::HttpReply;

namespace {

class TanWindowBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mytool = Tool();
    mytool.SetExeDir(f_.NewFolder("app"));
    HttpReply page;
    page.body =
        "<!doctype html><title>弹窗页面</title><a href='/other' target='_blank' "
        "style='position:absolute;left:0;top:0;width:200px;height:200px;display:block'>open</a>";
    f_.Server().Route("/page", page);
    HttpReply other;
    other.body = "<!doctype html><title>other</title>";
    f_.Server().Route("/other", other);
  }
  void TearDown() override { mytool = Tool(); }
  // Opens `url` and waits until its page has loaded and shows its title.
  void OpenAndWait(TanWindow& window, const std::string& url, const std::string& title) {
    window.Open(url);
    ASSERT_TRUE(f_.RunUntil([&] { return window.TitleText() == title || !window.StartError().empty(); }, std::chrono::seconds(60)))
        << window.TitleText() << " / " << window.StartError();
  }
  void CloseAndWait(TanWindow& window) {
    auto environment = window.Environment();
    ASSERT_NE(environment, nullptr);
    window.CloseWebView();
    ASSERT_TRUE(f_.RunUntil([&] { return !environment->IsRunning(); }, std::chrono::seconds(60)));
  }

  BrowserFixture f_;
  platform::sim::SimWindowHost host_;
};

TEST_F(TanWindowBrowserTest, TheServerSeesTheFixedUserAgentAndTheFolderIsKeptPerAddress) {
  const std::string url = f_.Server().Url("/page");
  {
    TanWindow window(mytool, host_, f_.Launcher());
    OpenAndWait(window, url, "弹窗页面");
    const auto seen = f_.Server().RequestsFor("/page");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().headers.at("user-agent"), TanWindow::kUserAgent);
    EXPECT_EQ(f_.Eval(*window.View(), "navigator.userAgent"), std::string("\"") + TanWindow::kUserAgent + "\"");
    EXPECT_EQ(f_.Eval(*window.View(), "navigator.userAgentData.platform"), "\"Windows\"");
    EXPECT_EQ(f_.Eval(*window.View(), "navigator.userAgentData.mobile"), "false");
    EXPECT_EQ(f_.Eval(*window.View(), "localStorage.setItem('seen', 'yes'); 1"), "1");
    EXPECT_EQ(window.Environment()->UserDataFolder(), TanWindow::DataFolder(mytool.GetExeDir(), url));
    CloseAndWait(window);
  }
  {
    TanWindow again(mytool, host_, f_.Launcher());
    OpenAndWait(again, url, "弹窗页面");
    EXPECT_EQ(again.Environment()->UserDataFolder(), TanWindow::DataFolder(mytool.GetExeDir(), url));
    EXPECT_EQ(f_.Eval(*again.View(), "localStorage.getItem('seen')"), "\"yes\"");
    // A page's new window opens in the same view.
    f_.ClickAt(*again.View(), 50, 50);
    ASSERT_TRUE(f_.RunUntil([&] { return again.TitleText() == "other"; }, std::chrono::seconds(60)));
    EXPECT_EQ(again.UrlBoxText(), f_.Server().Url("/other"));
    CloseAndWait(again);
  }
  {
    TanWindow other(mytool, host_, f_.Launcher());
    OpenAndWait(other, url + "?x=1", "弹窗页面");
    EXPECT_NE(other.Environment()->UserDataFolder(), TanWindow::DataFolder(mytool.GetExeDir(), url));
    EXPECT_EQ(f_.Eval(*other.View(), "localStorage.getItem('seen')"), "null");
    CloseAndWait(other);
  }
}

}  // namespace
