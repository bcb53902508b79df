#pragma once
// The fixture of the window tests on a private display: a fresh program state on the GTK
// dispatcher, an application folder of its own, the loop run until a condition holds, and a
// screenshot of a window left in the build folder for a person to look at.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gtk_loop.h"
#include "platform/gtk/gtk_dispatcher.h"
#include "platform/window_host.h"
#include "support/gui_toolkit.h"
#include "tool/tool.h"
// Xlib last: its macros clash with the C++ headers above.
#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

namespace ZorvWeb {

using namespace std::chrono_literals;

class WindowsGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::InitToolkitForTest());
    mytool = Tool();
    mytool.services.dispatcher = &dispatcher;
    char tmpl[] = "/tmp/zorv-gui-app-XXXXXX";
    app_dir = ::mkdtemp(tmpl);
    mytool.SetExeDir(app_dir.string());
    mytool.DataFile = (app_dir / "d.d").string();
  }
  void TearDown() override {
    mytool = Tool();
    std::error_code ec;
    std::filesystem::remove_all(app_dir, ec);
  }
  // Runs the loop until `done` holds; false after `limit`.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return testing::RunLoopUntil(dispatcher, done, limit);
  }
  void Pump(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, d + 1s);
  }
  // Draws the window's content into a PNG beside the test.
  static void Screenshot(Gtk::Widget& window, const std::string& name) {
    GtkWidget* w = GTK_WIDGET(window.gobj());
    const int width = gtk_widget_get_width(w);
    const int height = gtk_widget_get_height(w);
    ASSERT_GT(width, 0);
    // A widget whose layout is still pending (the page in it just changed size) draws nothing:
    // the loop runs until it has been laid out again.
    GdkPaintable* paintable = nullptr;
    GskRenderNode* node = nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      paintable = gtk_widget_paintable_new(w);
      GtkSnapshot* snapshot = gtk_snapshot_new();
      gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
      node = gtk_snapshot_free_to_node(snapshot);
      if (node || std::chrono::steady_clock::now() > until) break;
      g_object_unref(paintable);
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(10000);
    }
    if (!node) g_object_unref(paintable);
    ASSERT_NE(node, nullptr);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(w));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
    const std::string path = std::string(ZORV_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(gdk_texture_save_to_png(texture, path.c_str()));
    g_object_unref(texture);
    gsk_render_node_unref(node);
    g_object_unref(paintable);
  }
  // Where the X server has the window's top-left corner.
  static platform::Rect XPlace(Gtk::Window& window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    Window child;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(dpy, gdk_x11_surface_get_xid(surface), DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return {x, y, gtk_widget_get_width(GTK_WIDGET(window.gobj())), gtk_widget_get_height(GTK_WIDGET(window.gobj()))};
  }

  platform::gtk::GtkDispatcher dispatcher;
  std::filesystem::path app_dir;
};

}  // namespace ZorvWeb
