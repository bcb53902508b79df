// The tab view's page size: a page whose frames still show another size than the one asked
// for (the browser was not ready for the request, or failed it) is asked again, at most once
// a second, and a page at the asked size is not asked again.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_dispatcher.h"
#include "platform/gtk/gtk_web_view_widget.h"
#include "platform/sim/sim_browser_environment.h"
#include "platform/sim/sim_web_view.h"
#include "support/gui_toolkit.h"

using namespace std::chrono_literals;
using ZorvWeb::platform::ScreencastFrame;
using ZorvWeb::platform::ViewPlacement;
using ZorvWeb::platform::gtk::GtkDispatcher;
using ZorvWeb::platform::gtk::GtkWebViewWidget;
using ZorvWeb::platform::sim::SimBrowserEnvironment;
using ZorvWeb::platform::sim::SimWebView;

namespace {

// A frame of one colour, `width`×`height` CSS pixels, as the browser sends one.
ScreencastFrame Frame(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x2040d0ff);
  gchar* bytes = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &size, "jpeg", nullptr, nullptr);
  g_object_unref(pixbuf);
  ScreencastFrame frame;
  frame.image.assign(bytes, bytes + size);
  g_free(bytes);
  frame.device_width = width;
  frame.device_height = height;
  return frame;
}

class WebViewViewportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ZorvWeb::testing::InitToolkitForTest());
    view = std::make_shared<SimWebView>(dispatcher, ViewPlacement::TabSlot, std::weak_ptr<SimBrowserEnvironment>{});
    // The screencast stays on all through the test, whatever the machine's pace.
    ZorvWeb::platform::gtk::GtkWebViewOptions options;
    options.frame_rate.quiet_after = std::chrono::hours(1);
    widget = std::make_unique<GtkWebViewWidget>(dispatcher, view, options);
    window = std::make_unique<Gtk::Window>();  // only once the toolkit runs
    window->set_default_size(640, 400);
    window->set_child(*widget);
    window->present();
  }
  void TearDown() override {
    if (window) window->unset_child();
    widget.reset();
    window.reset();
  }
  // Runs the loop until `done` holds; false after a generous bound.
  bool Until(const std::function<bool()>& done, std::chrono::seconds bound = 20s) {
    bool out_of_time = false;
    dispatcher.PostAfter(bound, [&] { out_of_time = true; });
    dispatcher.RunUntil([&] { return done() || out_of_time; });
    return done();
  }
  // The sizes the widget asked the page for, in order.
  std::vector<std::vector<std::string>> Asks() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& call : view->Calls())
      if (call.op == "SetViewportSize") out.push_back(call.args);
    return out;
  }
  // Shows `frame` and waits until it is drawn.
  bool Draw(const ScreencastFrame& frame) {
    const auto before = widget->FramesDrawn();
    view->EmitFrame(frame);
    return Until([&] { return widget->FramesDrawn() > before; });
  }
  void Turns(std::chrono::milliseconds time) {
    bool done = false;
    dispatcher.PostAfter(time, [&] { done = true; });
    dispatcher.RunUntil([&] { return done; });
  }

  GtkDispatcher dispatcher;
  std::shared_ptr<SimWebView> view;
  std::unique_ptr<GtkWebViewWidget> widget;
  std::unique_ptr<Gtk::Window> window;
};

TEST_F(WebViewViewportTest, APageThatKeptItsSizeIsAskedAgainAtMostOnceASecond) {
  ASSERT_TRUE(Until([&] { return !Asks().empty() && view->ScreencastRunning(); }))
      << Asks().size() << " asks, screencast " << view->ScreencastRunning() << ", mapped " << widget->get_mapped();
  const auto asked = Asks().back();
  const int width = std::stoi(asked.at(0)), height = std::stoi(asked.at(1));
  ASSERT_GT(width, 100);
  const std::size_t first = Asks().size();

  // The browser's start size, as a page shows it when the request never reached it.
  ASSERT_TRUE(Draw(Frame(945, 643)));
  ASSERT_EQ(Asks().size(), first + 1);
  EXPECT_EQ(Asks().back(), asked);
  ASSERT_TRUE(Draw(Frame(945, 643)));
  EXPECT_EQ(Asks().size(), first + 1) << "asked again within the second";
  Turns(1100ms);
  ASSERT_TRUE(Draw(Frame(945, 643)));
  EXPECT_EQ(Asks().size(), first + 2) << "a second later, asked again";

  // At the asked size: nothing more to ask, however long it stays.
  Turns(1100ms);
  ASSERT_TRUE(Draw(Frame(width, height)));
  Turns(1100ms);
  ASSERT_TRUE(Draw(Frame(width, height)));
  EXPECT_EQ(Asks().size(), first + 2);
}

}  // namespace
