// Cancelling navigations as they start, and the manager's notice page built on it, in real
// Chromium.

#include <gtest/gtest.h>

#include "page_script_fixture.h"
#include "platform/sim/sim_shell.h"
#include "platform/sim/sim_window_host.h"
#include "tool/tool.h"
#include "windows/window_e.h"

using namespace std::chrono_literals;
using namespace ZorvWeb::platform;

namespace {

// A page of its own per test in one browser for the suite.
class NoticeViewBrowser : public ZorvWeb::testing::PageScriptBrowser {
 protected:
  std::string Other(const std::string& path) {
    return "http://" + std::string(ZorvWeb::testing::kOtherSite) + ":" + std::to_string(S().Port()) + path;
  }
  // Clicks the link with this id and lets the browser act on it.
  void ClickLink(const std::string& id) { Eval("document.getElementById('" + id + "').click(); true"); }
};

TEST_F(NoticeViewBrowser, ACancelledNavigationNeverReachesTheServerAndFramesAreNotAsked) {
  S().Route("/start", {200, "text/html", "<p>start</p>", {}});
  S().Route("/framed", {200, "text/html", "<iframe src='/inner'></iframe>", {}});
  S().Route("/inner", {200, "text/html", "<p>inner</p>", {}});
  S().Route("/refused", {200, "text/html", "<p>refused</p>", {}});
  std::vector<std::string> asked;
  view_->NavigationStarting().Add([&](NavigationStartingArgs& args) {
    asked.push_back(args.uri);
    if (args.uri.find("/refused") != std::string::npos) args.cancel = true;
  });
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/start")));
  EXPECT_FALSE(F().NavigateAndWait(*view_, S().Url("/refused")));
  EXPECT_EQ(view_->Source(), S().Url("/start"));
  EXPECT_TRUE(S().RequestsFor("/refused").empty());

  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/framed")));
  ASSERT_TRUE(F().RunUntil([&] { return !S().RequestsFor("/inner").empty(); }));
  EXPECT_EQ(asked, (std::vector<std::string>{S().Url("/start"), S().Url("/refused"), S().Url("/framed")}));
}

TEST_F(NoticeViewBrowser, TheNoticePageStaysAndItsOtherLinksOpenOutside) {
  const std::string notice = S().Url("/notice.html");
  S().Route("/notice.html", {200, "text/html",
                             "<a id=in href='" + notice + "'>again</a>"
                             "<a id=out href='" + Other("/away.html") + "'>away</a>"
                             "<a id=blank target=_blank href='" + Other("/popup.html") + "'>popup</a>",
                             {}});
  S().Route("/away.html", {200, "text/html", "<p>away</p>", {}});
  S().Route("/popup.html", {200, "text/html", "<p>popup</p>", {}});

  ZorvWeb::mytool = ZorvWeb::Tool();
  ZorvWeb::mytool.services.dispatcher = &F().Dispatcher();
  ZorvWeb::mytool.NoticeUrl = notice;
  sim::SimWindowHost host;
  sim::SimShell shell;
  {
    ZorvWeb::WindowE window(ZorvWeb::mytool, host, shell);
    window.SetNoticeView(view_);
    host.Activate();
    ASSERT_TRUE(F().RunUntil([&] { return !S().RequestsFor("/notice.html").empty() && view_->Source() == notice; }));
    ASSERT_TRUE(F().RunUntil([&] { return Eval("!!document.getElementById('out')") == "true"; }));

    ClickLink("out");
    ASSERT_TRUE(F().RunUntil([&] { return !shell.opened.empty(); }));
    EXPECT_EQ(shell.opened, std::vector<std::string>{Other("/away.html")});

    ClickLink("blank");
    ASSERT_TRUE(F().RunUntil([&] { return shell.opened.size() == 2; }));
    EXPECT_EQ(shell.opened.back(), Other("/popup.html"));

    // The notice page itself loads again inside.
    const std::size_t loads = S().RequestsFor("/notice.html").size();
    Eval("window.marker = 1; true");
    ClickLink("in");
    ASSERT_TRUE(F().RunUntil([&] { return S().RequestsFor("/notice.html").size() == loads + 1; }));
    ASSERT_TRUE(F().RunUntil([&] { return Eval("typeof window.marker") == "\"undefined\""; }));
    EXPECT_EQ(view_->Source(), notice);
    EXPECT_EQ(shell.opened.size(), 2u);
    EXPECT_TRUE(S().RequestsFor("/away.html").empty());
    EXPECT_TRUE(S().RequestsFor("/popup.html").empty());
  }
  ZorvWeb::mytool = ZorvWeb::Tool();
}

}  // namespace
