// Sign-in pop-ups of a live page: a window of its own that talks to its opener through real
// headless Chromium, closes itself, or is closed by the user.
#include "platform/gtk/gtk_popup_window.h"
#include "web_view_gui_fixture.h"

using ZorvWeb::platform::gtk::GtkPopupWindow;
using ZorvWeb::platform::gtk::GtkPopupWindows;
using ZorvWeb::testing::HttpReply;
using ZorvWeb::testing::WebViewGuiTest;

namespace {

HttpReply Html(std::string body) { return {200, "text/html; charset=utf-8", std::move(body), {}}; }

// The opener keeps what it hears; the sign-in page closes itself when the opener says so.
const char kOpener[] =
    "<style>html,body{margin:0;height:100%;background:#eee}</style>"
    "<button id=b style='position:absolute;left:0;top:0;width:200px;height:200px'>sign in</button><script>"
    "window.heard = [];"
    "addEventListener('message', e => heard.push(e.data));"
    "b.onclick = () => { window.popup = window.open('/signin', 'signin', 'width=420,height=520'); };"
    "</script>";
const char kSignIn[] =
    "<title>登录</title><style>html,body{margin:0;height:100%;background:#2a6}</style><h1>sign in</h1><script>"
    "addEventListener('message', e => { if (e.data === 'done') { opener.postMessage('signed-in', '*'); close(); } });"
    "opener.postMessage('hello', '*');"
    "</script>";

class PopupWindowGuiTest : public WebViewGuiTest {
 protected:
  // Opens the sign-in pop-up with a real click and waits until its page is drawn.
  GtkPopupWindow* OpenSignIn() {
    Server().Route("/opener", Html(kOpener));
    Server().Route("/signin", Html(kSignIn));
    Open("/opener");
    popups_ = std::make_unique<GtkPopupWindows>(Dispatcher(), Widget().View(), Widget());
    Click(50, 50);
    EXPECT_TRUE(RunUntil([&] { return popups_->Windows().size() == 1; }));
    if (popups_->Windows().size() != 1) return nullptr;
    auto* window = popups_->Windows().front();
    EXPECT_TRUE(RunUntil([&] { return window->Page().FramesDrawn() > 0 && window->Page().FrameCssWidth() == 420; }));
    EXPECT_TRUE(WaitForPage("heard.join()", "\"hello\""));
    return window;
  }
  std::unique_ptr<GtkPopupWindows> popups_;
};

TEST_F(PopupWindowGuiTest, TheSignInWindowShowsItsPageTalksToItsOpenerAndClosesItself) {
  auto* window = OpenSignIn();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->get_visible());
  EXPECT_EQ(window->get_transient_for(), &Window());
  int width = 0, height = 0;
  window->get_default_size(width, height);
  EXPECT_EQ(width, 420);
  EXPECT_EQ(height, 520);
  ASSERT_TRUE(RunUntil([&] { return window->get_title() == "登录"; })) << window->get_title();
  SaveScreen("popup-sign-in");
  ASSERT_EQ(Eval("popup.postMessage('done', '*'); 1"), "1");
  ASSERT_TRUE(RunUntil([&] { return popups_->Windows().empty(); })) << "the page closed its window";
  EXPECT_TRUE(WaitForPage("heard.join()", "\"hello,signed-in\""));
  EXPECT_EQ(Eval("popup.closed"), "true");
  SaveScreen("popup-closed");
}

TEST_F(PopupWindowGuiTest, ClosingTheWindowClosesItsPage) {
  auto* window = OpenSignIn();
  ASSERT_TRUE(window);
  EXPECT_EQ(Eval("popup.closed"), "false");
  window->close();
  ASSERT_TRUE(RunUntil([&] { return popups_->Windows().empty(); }));
  EXPECT_TRUE(WaitForPage("popup.closed", "true"));
  EXPECT_EQ(View().Source(), Server().Url("/opener"));
}

}  // namespace
