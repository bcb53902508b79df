/*
 * Each setter first records the wanted state in a field, and the X11-specific ones then call
 * ApplyX11 if the window is already realized. ApplyX11 pushes the recorded state to the X server
 * in one go and runs again on every map, so calls made before the window exists are not lost.
 * Bounds reports the size and position last asked for, not measured ones. Once a close request
 * goes through, closed_ stays set and turns later commands into no-ops.
 */
#include "platform/gtk/gtk_window_host.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

namespace ZorvWeb::platform::gtk {
namespace {

// Null until the window is realized, so callers test the result. The const_cast is there because
// the C API takes no const pointers.
GdkSurface* SurfaceOf(const Gtk::Window& window) {
  auto* native = GTK_NATIVE(const_cast<GtkWindow*>(window.gobj()));
  return native ? gtk_native_get_surface(native) : nullptr;
}

// Asks the window manager to add or remove a _NET_WM_STATE of a mapped window.
void SendWmState(GdkSurface* surface, const char* state, bool on) {
  GdkDisplay* gdisplay = gdk_surface_get_display(surface);
  Display* dpy = gdk_x11_display_get_xdisplay(gdisplay);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = gdk_x11_surface_get_xid(surface);
  ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  // In the EWMH message, 1 adds the state and 0 removes it. Slot 3 names a normal application as
  // the source, and slot 2 stays zero because only one state changes.
  ev.xclient.data.l[0] = on ? 1 : 0;
  ev.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, state, False));
  ev.xclient.data.l[3] = 1;
  // The message goes to the root window with these masks because that is where the window manager
  // listens; sent to the window itself it would not reach it.
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy);
}

}  // namespace

GtkWindowHost::GtkWindowHost(Gtk::Window& window) : window_(window) {
  int w = 0;
  int h = 0;
  window_.get_default_size(w, h);
  bounds_.width = w;
  bounds_.height = h;
  // Connected ahead of GTK's default handler, so returning true can still stop the close. A
  // refused close leaves closed_ false and the host fully usable.
  close_conn_ = window_.signal_close_request().connect(
      [this] {
        if (close_request_ && close_request_()) return true;
        closed_ = true;
        return false;
      },
      false);
  // The property changes on losing focus too, so only the gain is reported. Activate also calls
  // the handler directly, so one activation may be reported twice.
  active_conn_ = window_.property_is_active().signal_changed().connect([this] {
    if (window_.is_active() && activated_) activated_();
  });
  map_conn_ = window_.signal_map().connect([this] { ApplyX11(); });
}

// The window outlives the host and the three lambdas capture this, so they must be disconnected
// here.
GtkWindowHost::~GtkWindowHost() {
  close_conn_.disconnect();
  active_conn_.disconnect();
  map_conn_.disconnect();
}

bool GtkWindowHost::IsX11() const {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

void GtkWindowHost::ApplyX11() {
  GdkSurface* surface = SurfaceOf(window_);
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
  // The hints are the inverse of the flag: a wanted taskbar button means skip is false.
  gdk_x11_surface_set_skip_taskbar_hint(surface, !taskbar_button_);
  gdk_x11_surface_set_skip_pager_hint(surface, !taskbar_button_);
  SendWmState(surface, "_NET_WM_STATE_ABOVE", keep_above_);
  // Until Move is called no position was chosen, and placement is left to the window manager
  // rather than forced to 0,0.
  if (!placed_) return;
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  const Window xid = gdk_x11_surface_get_xid(surface);
  // A position the program chose, so the window manager keeps it.
  XSizeHints hints{};
  hints.flags = USPosition | PPosition;
  hints.x = bounds_.x;
  hints.y = bounds_.y;
  // The hints go out before the move, so the window manager already knows the position is
  // deliberate when the request arrives.
  XSetWMNormalHints(dpy, xid, &hints);
  XMoveWindow(dpy, xid, bounds_.x, bounds_.y);
  XFlush(dpy);
}

void GtkWindowHost::Activate() {
  if (closed_) return;
  window_.present();
  // Activation the program asked for counts at once: without a window manager (or before it
  // answers) the window may never report itself active.
  if (activated_) activated_();
}

void GtkWindowHost::ShowWithoutFocus() {
  if (closed_) return;
  // Realizing creates the X window without mapping it; otherwise there would be no surface to put
  // the user time on before the window is shown.
  gtk_widget_realize(GTK_WIDGET(window_.gobj()));
  if (GdkSurface* surface = SurfaceOf(window_); surface && GDK_IS_X11_SURFACE(surface)) {
    // A user time of 0 tells the window manager not to give the window the focus on map.
    gdk_x11_surface_set_user_time(surface, 0);
  }
  window_.set_visible(true);
}

void GtkWindowHost::Hide() {
  if (!closed_) window_.set_visible(false);
}

bool GtkWindowHost::IsVisible() const { return !closed_ && window_.get_visible(); }

void GtkWindowHost::Minimize() {
  if (!closed_) window_.minimize();
}

bool GtkWindowHost::IsMinimized() const {
  GdkSurface* surface = SurfaceOf(window_);
  return surface && GDK_IS_TOPLEVEL(surface) &&
         (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
}

// Goes through the close-request signal, so the handler can refuse; check IsClosed afterwards
// instead of assuming success.
void GtkWindowHost::Close() {
  if (!closed_) window_.close();
}

void GtkWindowHost::SetTitle(const std::string& title) {
  if (!closed_) window_.set_title(title);
}

std::string GtkWindowHost::Title() const { return window_.get_title(); }

// Both values must be above zero: X rejects a zero size, and the unsigned cast would turn -1 into
// a huge one.
void GtkWindowHost::Resize(int width, int height) {
  if (closed_) return;
  bounds_.width = width;
  bounds_.height = height;
  window_.set_default_size(width, height);
  GdkSurface* surface = SurfaceOf(window_);
  if (surface && GDK_IS_X11_SURFACE(surface) && window_.get_mapped()) {
    Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    XResizeWindow(dpy, gdk_x11_surface_get_xid(surface), static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(dpy);
  }
}

// On an unrealized window Move(40, 60) only stores the values; the map handler later moves the
// window to 40,60.
void GtkWindowHost::Move(int x, int y) {
  if (closed_) return;
  bounds_.x = x;
  bounds_.y = y;
  placed_ = true;
  if (window_.get_realized()) ApplyX11();
}

// Tries the window's own monitor, then the first one listed. With no display or monitor the result
// is an empty rectangle, which callers must expect.
Rect GtkWindowHost::WorkArea() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = nullptr;
  if (GdkSurface* surface = SurfaceOf(window_)) monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (!monitor) {
    GListModel* monitors = gdk_display_get_monitors(display);
    if (g_list_model_get_n_items(monitors) > 0) {
      monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
      g_object_unref(monitor);  // the list keeps it
    }
  }
  if (!monitor) return {};
  GdkRectangle r{};
  if (GDK_IS_X11_MONITOR(monitor)) {
    gdk_x11_monitor_get_workarea(monitor, &r);
  } else {
    // Outside X11 this is the whole monitor, including any space panels take up.
    gdk_monitor_get_geometry(monitor, &r);
  }
  return {r.x, r.y, r.width, r.height};
}

// GDK gives a whole number here, and 1.0 stands in until the window has a surface.
double GtkWindowHost::Scale() const {
  if (GdkSurface* surface = SurfaceOf(window_)) return gdk_surface_get_scale_factor(surface);
  return 1.0;
}

void GtkWindowHost::SetDecorated(bool on) {
  if (!closed_) window_.set_decorated(on);
}

void GtkWindowHost::SetTaskbarButton(bool on) {
  if (closed_) return;
  taskbar_button_ = on;
  if (window_.get_realized()) ApplyX11();
}

void GtkWindowHost::SetKeepAbove(bool on) {
  if (closed_) return;
  keep_above_ = on;
  if (window_.get_realized()) ApplyX11();
}

}  // namespace ZorvWeb::platform::gtk
