// The tab view's editing with a real page: the context menu's back, forward, reload, copy and
// paste, and cut and undo from the keyboard.
#include <X11/keysym.h>

#include <string>

#include "platform/gtk/gtk_web_view_popups.h"
#include "browser_fixture.h"
#include "web_view_gui_fixture.h"

using namespace std::chrono_literals;
using ZorvWeb::testing::HtmlPage;
using ZorvWeb::testing::WebViewGuiTest;

namespace {

class WebViewMenuGuiTest : public WebViewGuiTest {
 protected:
  // The context menu of the page point (x, y), open and drawn.
  void OpenMenu(double x, double y) {
    Click(x, y, 3);
    RunUntil([&] { return Widget().Popups().ActivePopover() != nullptr; });
    RunUntil([&] { return Widget().Popups().ActivePopover()->get_mapped(); });
  }
};

}  // namespace

TEST_F(WebViewMenuGuiTest, BackForwardAndReloadFollowTheHistory) {
  Server().Route("/", HtmlPage("<body style='margin:0'><a href='/two' style='display:block;width:200px;height:50px'>"
                           "two</a></body>"));
  Server().Route("/two", HtmlPage("<body style='margin:0'><p>second page</p></body>"));
  Open("/");
  Click(100, 25);
  ASSERT_TRUE(WaitForPage("location.pathname", "\"/two\""));

  OpenMenu(400, 400);
  Pump(100ms);
  Screenshot("context-menu-2-history");
  // Nothing ahead, nothing to copy and no field to paste into: those items do nothing.
  EXPECT_FALSE(Widget().Popups().ActivateMenuItem("forward"));
  EXPECT_FALSE(Widget().Popups().ActivateMenuItem("copy"));
  EXPECT_FALSE(Widget().Popups().ActivateMenuItem("paste"));
  ASSERT_TRUE(Widget().Popups().ActivateMenuItem("back"));
  ASSERT_TRUE(WaitForPage("location.pathname", "\"/\""));

  OpenMenu(400, 400);
  ASSERT_TRUE(Widget().Popups().ActivateMenuItem("forward"));
  ASSERT_TRUE(WaitForPage("location.pathname", "\"/two\""));

  ASSERT_EQ(Eval("window.mark = 1"), "1");
  OpenMenu(400, 400);
  ASSERT_TRUE(Widget().Popups().ActivateMenuItem("reload"));
  ASSERT_TRUE(WaitForPage("typeof window.mark", "\"undefined\""));
  EXPECT_EQ(Eval("location.pathname"), "\"/two\"");
}

TEST_F(WebViewMenuGuiTest, CopyTakesTheSelectionAndPasteFillsTheField) {
  Server().Route("/", HtmlPage("<body style='margin:0'><p id=s style='margin:0;font-size:30px'>pick this</p>"
                           "<input id=t style='position:absolute;left:0;top:200px;width:300px;height:40px'>"
                           "</body>"));
  Open("/");
  ASSERT_EQ(Eval("getSelection().selectAllChildren(s), getSelection().toString()"), "\"pick this\"");
  OpenMenu(40, 15);
  ASSERT_TRUE(Widget().Popups().ActivateMenuItem("copy"));
  RunUntil([&] { return DesktopClipboardText() == "pick this"; });
  EXPECT_EQ(DesktopClipboardText(), "pick this");

  Widget().get_clipboard()->set_text("from the desktop");
  Click(100, 220);
  ASSERT_TRUE(WaitForPage("document.activeElement === t", "true"));
  OpenMenu(100, 220);
  ASSERT_TRUE(Widget().Popups().ActivateMenuItem("paste"));
  ASSERT_TRUE(WaitForPage("t.value", "\"from the desktop\""));
}

TEST_F(WebViewMenuGuiTest, CtrlXCutsToTheDesktopClipboardAndCtrlZUndoesIt) {
  Server().Route("/", HtmlPage("<body style='margin:0'><input id=t value='cut me' style='position:absolute;left:20px;"
                           "top:20px;width:300px;height:30px'></body>"));
  Open("/");
  Click(100, 35);
  ASSERT_TRUE(WaitForPage("document.activeElement === t", "true"));
  Tap(XK_a, XK_Control_L);
  ASSERT_TRUE(WaitForPage("t.selectionEnd - t.selectionStart", "6"));
  Tap(XK_x, XK_Control_L);
  ASSERT_TRUE(WaitForPage("t.value", "\"\""));
  RunUntil([&] { return DesktopClipboardText() == "cut me"; });
  EXPECT_EQ(DesktopClipboardText(), "cut me");
  Tap(XK_z, XK_Control_L);
  ASSERT_TRUE(WaitForPage("t.value", "\"cut me\""));
}
