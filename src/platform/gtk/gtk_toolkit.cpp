#include "platform/gtk/gtk_toolkit.h"

#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/log.h"

namespace ZorvWeb::platform::gtk {
namespace {

constexpr auto kSetupBound = std::chrono::seconds(10);

std::function<void()>& LostHandler() {
  static std::function<void()> handler;
  return handler;
}

// Xlib's answer to a broken connection; GDK's own ends the process with nothing saved.
int OnXIOError(Display* display) {
  LogError("display", std::string("lost the connection to the display ") + (display ? DisplayString(display) : "") +
                          "; ending");
  if (auto& handler = LostHandler()) {
    handler();
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::_exit(1);
}

bool UsesX11() {
  const char* backend = std::getenv("GDK_BACKEND");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (backend && *backend) return std::string(backend).rfind("x11", 0) == 0;
  return !(wayland && *wayland);
}

}  // namespace

namespace {

// A connection that has completed its setup, or none. Kept open until GTK has its own: a
// server whose last client leaves resets, and refuses connections while it does.
class XProbe {
 public:
  XProbe(const std::string& name, std::string* problem) {
    // Xlib has no time limit of its own, so the attempt runs on a thread of its own that is
    // left behind (and cleans up after itself) if the display never answers.
    auto state = state_;
    std::thread([state, name] {
      Display* d = XOpenDisplay(name.c_str());
      std::lock_guard lock(state->mutex);
      state->done = true;
      if (state->abandoned) {
        if (d) XCloseDisplay(d);
      } else {
        state->display = d;
      }
      state->done_cv.notify_all();
    }).detach();
    std::unique_lock lock(state_->mutex);
    if (!state_->done_cv.wait_for(lock, kSetupBound, [&] { return state_->done; })) {
      state_->abandoned = true;
      if (problem) *problem = "the display " + name + " does not answer";
    } else if (!state_->display && problem) {
      *problem = "cannot open the display " + name;
    }
  }
  ~XProbe() {
    std::lock_guard lock(state_->mutex);
    if (state_->display) XCloseDisplay(state_->display);
  }
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  bool Answered() {
    std::lock_guard lock(state_->mutex);
    return state_->display != nullptr;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool abandoned = false;
    Display* display = nullptr;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

bool XDisplayAnswers(const std::string& name, std::string* problem) { return XProbe(name, problem).Answered(); }

bool InitToolkit(std::string* problem) {
  static bool ok = false;
  if (ok) return true;
  const char* x_display = std::getenv("DISPLAY");
  std::unique_ptr<XProbe> probe;
  if (UsesX11()) {
    if (!x_display || !*x_display) {
      if (problem) *problem = "no display is set";
      return false;
    }
    probe = std::make_unique<XProbe>(x_display, problem);
    if (!probe->Answered()) return false;
  }
  // GTK 4 counts a failed start as done: a second gtk_init_check() says yes without any
  // display, and the first widget then crashes. So only a default display counts, and once
  // GTK is up a missing one is opened here.
  if (!gtk_init_check() && !gtk_is_initialized()) {
    if (problem) *problem = "GTK cannot start";
    return false;
  }
  if (!gdk_display_get_default()) gdk_display_open(nullptr);
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    if (problem) *problem = std::string("GTK cannot open the display ") + (x_display ? x_display : "");
    return false;
  }
  if (GDK_IS_X11_DISPLAY(display)) XSetIOErrorHandler(OnXIOError);
  Gtk::init_gtkmm_internals();
  ok = true;
  return true;
}

void OnDisplayLost(std::function<void()> handler) { LostHandler() = std::move(handler); }

}  // namespace ZorvWeb::platform::gtk
