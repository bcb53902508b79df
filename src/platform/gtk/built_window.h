#pragma once
// A toplevel window built from the compiled-in markup: the markup's "window" object, its host
// and the markup's other objects by id. The views derive from it; their own destructors run
// first, so what they bind to the host is gone before the host and the window go.

#include <gtkmm.h>

#include <memory>

#include "platform/gtk/gtk_window_host.h"

namespace ZorvWeb::platform::gtk {

class BuiltWindow {
 public:
  explicit BuiltWindow(const char* resource_path);
  ~BuiltWindow();
  BuiltWindow(const BuiltWindow&) = delete;
  BuiltWindow& operator=(const BuiltWindow&) = delete;

  Gtk::Window& window() { return *window_; }
  GtkWindowHost& host() { return *host_; }
  template <typename W>
  W* Get(const char* id) {
    return builder_->get_widget<W>(id);
  }

 private:
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Window* window_ = nullptr;
  std::unique_ptr<GtkWindowHost> host_;
};

}  // namespace ZorvWeb::platform::gtk
