#pragma once
// The toast drawn with GTK: its window from the compiled-in markup, bound to ShezTitle.

#include <gtkmm.h>

#include <memory>

#include "platform/gtk/gtk_window_host.h"
#include "windows/shez_title.h"

namespace ZorvWeb::platform::gtk {

class ShezTitleView {
 public:
  explicit ShezTitleView(Tool& tool);
  ~ShezTitleView();
  ShezTitle& toast() { return *toast_; }
  GtkWindowHost& host() { return *host_; }
  Gtk::Window& window() { return *window_; }
  Gtk::Label& text() { return *text_; }

 private:
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Window* window_ = nullptr;
  Gtk::Label* text_ = nullptr;
  std::unique_ptr<GtkWindowHost> host_;
  std::unique_ptr<ShezTitle> toast_;
};

}  // namespace ZorvWeb::platform::gtk
