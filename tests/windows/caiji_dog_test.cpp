// The script runner over a profile's browser control on the sim backend.

#include <gtest/gtest.h>

#include "browser/edge_control.h"
#include "platform/sim/sim_browser_environment.h"
#include "platform/sim/sim_web_view.h"
#include "platform/sim/sim_window_host.h"
#include "tool/page_scripts.h"
#include "tool/tool_fixture.h"
#include "windows/caiji_dog.h"

namespace ZorvWeb {
namespace {

using platform::Rect;
using platform::sim::SimBrowserLauncher;
using platform::sim::SimWebView;
using platform::sim::SimWindowHost;

class CaijiDogTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    SetProfiles(3, [&](EdgeControlModel& p, int i) {
      p.Url("https://shop" + std::to_string(i) + ".test/");
    });
  }
  // The control of profile `index` with its browser open.
  EdgeControlPtr Open(int index) {
    auto c = EdgeControl::Create({&mytool, &launcher, false});
    c->Index(index);
    dispatcher.RunUntilIdle();
    return c;
  }
  static SimWebView& Page(const EdgeControl& c) { return static_cast<SimWebView&>(*c.Browser()); }

  SimBrowserLauncher launcher{dispatcher};
  SimWindowHost host{{0, 40, 1920, 1000}};
};

TEST_F(CaijiDogTest, FirstActivationCentresAndPutsTheLinkListerIntoTheScriptBox) {
  CaijiDog window(mytool, host);
  int changes = 0;
  window.texts_changed = [&] { ++changes; };
  window.Show(1);
  EXPECT_EQ(window.MyProperty(), 1);
  EXPECT_EQ(host.Bounds(), (Rect{560, 260, 800, 560}));
  EXPECT_EQ(window.ScriptText(), "");  // posted, not set inside the activation
  dispatcher.RunUntilIdle();
  EXPECT_EQ(window.ScriptText(), CaijiDog::DefaultScript());
  EXPECT_EQ(window.ScriptText().rfind("(() => {", 0), 0u);  // the function, without the file's notes
  EXPECT_NE(std::string(page_scripts::link_lister).find(window.ScriptText()), std::string::npos);
  EXPECT_EQ(changes, 1);
  window.ScriptText("1 + 1");
  host.LoseFocus();
  host.Activate();
  dispatcher.RunUntilIdle();
  EXPECT_EQ(window.ScriptText(), "1 + 1");
  window.Close_Click();
  EXPECT_TRUE(host.IsClosed());  // no close handler: closing really closes
}

TEST_F(CaijiDogTest, RunsTheTypedScriptInTheProfilesPageAndShowsTheAnswer) {
  auto control = Open(2);
  Page(*control).SetScriptResult("document.title", std::string("\"店铺\""));
  CaijiDog window(mytool, host);
  window.Show(2);
  dispatcher.RunUntilIdle();
  window.commit_edits = [&] { window.ScriptText("document.title"); };
  window.Button_Click_1();
  EXPECT_EQ(window.ResultText(), "");
  dispatcher.RunUntilIdle();
  EXPECT_EQ(window.ResultText(), "\"店铺\"");
  EXPECT_EQ(Page(*control).CallsOf("ExecuteScript").back().args, std::vector<std::string>{"document.title"});
  control->CloseBrowser();
  dispatcher.RunUntilIdle();
}

TEST_F(CaijiDogTest, NoOpenBrowserOrAFailedRunChangesNothing) {
  auto control = Open(0);
  CaijiDog window(mytool, host);
  window.Show(1);  // profile 1 has no browser
  dispatcher.RunUntilIdle();
  window.Button_Click_1();
  dispatcher.RunUntilIdle();
  EXPECT_EQ(window.ResultText(), "");
  EXPECT_EQ(Page(*control).CountOf("ExecuteScript"), 0u);

  window.MyProperty(0);
  Page(*control).SetScriptResult(window.ScriptText(), std::string("[\"/a\"]"));
  window.Button_Click_1();
  dispatcher.RunUntilIdle();
  EXPECT_EQ(window.ResultText(), "[\"/a\"]");
  Page(*control).FailNext("ExecuteScript", "the page is gone");
  window.Button_Click_1();
  dispatcher.RunUntilIdle();
  EXPECT_EQ(window.ResultText(), "[\"/a\"]");
  control->CloseBrowser();
  dispatcher.RunUntilIdle();
}

TEST_F(CaijiDogTest, PendingRunsEachWriteTheirAnswerAndAClosedWindowIsLeftAlone) {
  auto control = Open(0);
  auto& page = Page(*control);
  page.SetScriptResult("'first'", std::string("\"first\""));
  page.SetScriptResult("'second'", std::string("\"second\""));
  {
    CaijiDog window(mytool, host);
    window.Show(0);
    dispatcher.RunUntilIdle();
    page.HoldScripts(true);
    window.ScriptText("'first'");
    window.Button_Click_1();
    window.ScriptText("'second'");
    window.Button_Click_1();
    dispatcher.RunUntilIdle();
    EXPECT_EQ(page.HeldScripts(), 2u);
    page.HoldScripts(false);
    page.ReleaseScripts();
    dispatcher.RunUntilIdle();
    EXPECT_EQ(window.ResultText(), "\"second\"");  // the last to complete wins

    page.HoldScripts(true);
    window.Button_Click_1();
    dispatcher.RunUntilIdle();
  }
  page.HoldScripts(false);
  page.ReleaseScripts();  // answers a window that is gone
  dispatcher.RunUntilIdle();
  control->CloseBrowser();
  dispatcher.RunUntilIdle();
}

}  // namespace
}  // namespace ZorvWeb
