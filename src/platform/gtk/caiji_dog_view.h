#pragma once
// The script runner drawn with GTK: the script box, the result box, and the actions
// "dog.run" and "dog.close". The window has no minimise or maximise box.

#include <gtkmm.h>

#include <memory>
#include <string>

#include "platform/gtk/gtk_window_host.h"
#include "windows/caiji_dog.h"

namespace ZorvWeb::platform::gtk {

class CaijiDogView {
 public:
  explicit CaijiDogView(Tool& tool);
  ~CaijiDogView();
  CaijiDog& runner() { return *runner_; }
  GtkWindowHost& host() { return *host_; }
  Gtk::Window& window() { return *window_; }
  Gtk::TextView& ScriptBox() { return *builder_->get_widget<Gtk::TextView>("script"); }
  Gtk::TextView& ResultBox() { return *builder_->get_widget<Gtk::TextView>("result"); }

 private:
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Window* window_ = nullptr;
  std::unique_ptr<GtkWindowHost> host_;
  std::unique_ptr<CaijiDog> runner_;
  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
};

}  // namespace ZorvWeb::platform::gtk
