#pragma once
// A live page in a GTK window for gui tests: a private display (xvfb_main), real headless
// Chromium on pages served on 127.0.0.1, a GtkWebViewWidget filling an undecorated window,
// and real X input through XTest, so every event travels the path a user's does.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/chromium/chromium_environment.h"
#include "platform/gtk/gtk_dispatcher.h"
#include "platform/gtk/gtk_web_view_widget.h"
#include "support/folder_removal.h"
#include "test_http_server.h"

namespace ZorvWeb::testing {

// The first widget of type T in `widget` or below it.
template <class T>
T* Find(GtkWidget* widget) {
  if (auto* w = dynamic_cast<T*>(Glib::wrap(widget))) return w;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (auto* found = Find<T>(c)) return found;
  }
  return nullptr;
}

class WebViewGuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the loop until `done` holds; fails the test when `bound` passes first.
  bool RunUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30));
  template <class T>
  T Await(platform::Task<T> task) {
    RunUntil([&] { return task.Done(); }, std::chrono::seconds(60));
    if (!task.Done()) throw std::runtime_error("task did not finish");
    return task.Result();
  }
  void Pump(std::chrono::milliseconds d);
  // The widget in a window of `width` x `height`, showing `path` of the server, drawn.
  void Open(const std::string& path, int width = 800, int height = 600);
  bool NavigateAndWait(const std::string& url);
  // The page's answer to `script` as JSON text.
  std::string Eval(const std::string& script);
  // Runs the loop until the page's `script` gives `expected`.
  bool WaitForPage(const std::string& script, const std::string& expected);
  // Runs the loop until a frame drawn after this call is on screen.
  void WaitForNewFrame();

  // XTest input at widget coordinates.
  void MoveTo(double x, double y);
  // The same at coordinates of any shown widget (a pop-over's too).
  void MoveTo(Gtk::Widget& widget, double x, double y);
  // A left click in the middle of a shown widget.
  void ClickOn(Gtk::Widget& widget);
  // `count` presses in a row, sent together so they always make one multiple click.
  void Click(double x, double y, unsigned button = 1, int count = 1);
  void Wheel(bool down, int notches);
  void Key(unsigned keysym, bool press);
  void Tap(unsigned keysym, unsigned modifier_keysym = 0);
  void TypeText(const std::string& ascii);

  // The widget as drawn now, saved as `name`.png under the screenshot folder; its pixels.
  Glib::RefPtr<Gdk::Texture> Screenshot(const std::string& name);
  // The whole display (pop-ups and dialogs included), saved as `name`.png.
  void SaveScreen(const std::string& name);
  // The colour at widget pixel (x, y) of a screenshot, as 0xRRGGBB.
  static unsigned PixelAt(const Glib::RefPtr<Gdk::Texture>& texture, int x, int y);
  // Whether two colours are the same but for JPEG's small errors.
  static bool Near(unsigned a, unsigned b);
  std::string DesktopClipboardText();

  TestHttpServer& Server() { return server_; }
  platform::gtk::GtkWebViewWidget& Widget() { return *widget_; }
  Gtk::Window& Window() { return *window_; }
  platform::WebView& View() { return *view_; }
  platform::gtk::GtkDispatcher& Dispatcher() { return *dispatcher_; }
  // What the next Open() gives the widget.
  platform::gtk::GtkWebViewOptions& Options() { return options_; }
  // The browser of this test's profile.
  const std::shared_ptr<platform::BrowserEnvironment>& Environment() const { return env_; }
  // A folder of this test's own, removed with it.
  std::filesystem::path Temp() const { return temp_; }

 private:
  void Sync();
  void Press(unsigned button, int count);
  std::unique_ptr<platform::gtk::GtkDispatcher> dispatcher_;
  std::unique_ptr<platform::chromium::ChromiumLauncher> launcher_;
  TestHttpServer server_;
  std::optional<ScratchFolder> scratch_;  // removed once the browser has ended
  std::filesystem::path temp_;
  std::shared_ptr<platform::BrowserEnvironment> env_;
  std::shared_ptr<platform::WebView> view_;
  std::unique_ptr<Gtk::Window> window_;
  platform::gtk::GtkWebViewWidget* widget_ = nullptr;
  platform::gtk::GtkWebViewOptions options_;
};

// A page of `body` as the server sends it, and a style that lets the page fill the view.
inline HttpReply HtmlPage(std::string body) { return {200, "text/html; charset=utf-8", std::move(body), {}}; }
inline constexpr const char* kFillStyle = "<style>html,body{margin:0;height:100%}</style>";

// The file chooser open now, or null: without a desktop portal the native chooser is a GTK
// dialog a test can answer.
GtkFileChooser* OpenFileChooser();

}  // namespace ZorvWeb::testing
