// The GTK window host's requests to the window manager, seen from a second X connection that
// listens on the root window as a window manager does: keep above, no taskbar button, and a
// window shown without taking the focus.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/gtk/gtk_window_host.h"
#include "windows_gui_fixture.h"

namespace ZorvWeb {
namespace {

// What was asked of the window manager for one window: state name -> the last action (1 add, 0 remove).
class WmWatch {
 public:
  explicit WmWatch(Display* app) : dpy_(XOpenDisplay(DisplayString(app))) {
    if (!dpy_) return;
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    XSync(dpy_, False);
    wm_state_ = XInternAtom(dpy_, "_NET_WM_STATE", False);
  }
  ~WmWatch() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool Ok() const { return dpy_ != nullptr; }
  void Read(Window window) {
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type != ClientMessage || ev.xclient.window != window || ev.xclient.message_type != wm_state_) continue;
      for (int i : {1, 2}) {
        if (ev.xclient.data.l[i] == 0) continue;
        char* name = XGetAtomName(dpy_, static_cast<Atom>(ev.xclient.data.l[i]));
        asked[name] = ev.xclient.data.l[0];
        XFree(name);
      }
    }
  }
  std::map<std::string, long> asked;

 private:
  Display* dpy_ = nullptr;
  Atom wm_state_ = 0;
};

// A CARDINAL property of `window`, or -1 when it has none.
long Cardinal(Display* dpy, Window window, const char* name) {
  Atom type;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  long out = -1;
  if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32 && count == 1) {
    out = *reinterpret_cast<const long*>(data);
  }
  if (data) XFree(data);
  return out;
}

TEST_F(WindowsGuiTest, WindowHostAsksTheWindowManagerForKeepAboveAndNoTaskbarButtonAndTakesNoFocus) {
  GdkDisplay* gdisplay = gdk_display_get_default();
  ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdisplay));
  Display* dpy = gdk_x11_display_get_xdisplay(gdisplay);
  WmWatch wm(dpy);
  ASSERT_TRUE(wm.Ok());

  Gtk::Window window;
  window.set_default_size(200, 80);
  platform::gtk::GtkWindowHost host(window);
  host.SetTaskbarButton(false);
  host.SetKeepAbove(true);
  host.ShowWithoutFocus();
  ASSERT_TRUE(RunUntil([&] { return window.get_mapped(); }));
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
  const Window xid = gdk_x11_surface_get_xid(surface);
  ASSERT_TRUE(RunUntil([&] {
    wm.Read(xid);
    return wm.asked.count("_NET_WM_STATE_ABOVE") && wm.asked.count("_NET_WM_STATE_SKIP_TASKBAR");
  }));
  EXPECT_EQ(wm.asked["_NET_WM_STATE_ABOVE"], 1);
  EXPECT_EQ(wm.asked["_NET_WM_STATE_SKIP_TASKBAR"], 1);
  EXPECT_EQ(wm.asked["_NET_WM_STATE_SKIP_PAGER"], 1);
  // A user time of 0 tells the manager not to focus the window. GDK keeps it on a window of
  // its own when the manager supports that, on the window itself otherwise.
  const long time_window = Cardinal(dpy, xid, "_NET_WM_USER_TIME_WINDOW");
  const long on_window = Cardinal(dpy, xid, "_NET_WM_USER_TIME");
  const long on_time_window = time_window > 0 ? Cardinal(dpy, static_cast<Window>(time_window), "_NET_WM_USER_TIME") : -1;
  EXPECT_TRUE(on_window == 0 || (on_window == -1 && on_time_window == 0)) << on_window << " " << on_time_window;

  host.SetKeepAbove(false);
  host.SetTaskbarButton(true);
  ASSERT_TRUE(RunUntil([&] {
    wm.Read(xid);
    return wm.asked["_NET_WM_STATE_ABOVE"] == 0 && wm.asked["_NET_WM_STATE_SKIP_TASKBAR"] == 0;
  }));
  EXPECT_EQ(wm.asked["_NET_WM_STATE_SKIP_PAGER"], 0);
}

}  // namespace
}  // namespace ZorvWeb
