#pragma once
// The script runner drawn with GTK: the script box, the result box, and the actions
// "dog.run" and "dog.close". The window has no minimise or maximise box.

#include <gtkmm.h>

#include <memory>
#include <string>

#include "platform/gtk/built_window.h"
#include "windows/caiji_dog.h"

namespace ZorvWeb::platform::gtk {

class CaijiDogView : public BuiltWindow {
 public:
  explicit CaijiDogView(Tool& tool);
  ~CaijiDogView();
  CaijiDog& runner() { return *runner_; }
  Gtk::TextView& ScriptBox() { return *Get<Gtk::TextView>("script"); }
  Gtk::TextView& ResultBox() { return *Get<Gtk::TextView>("result"); }

 private:
  std::unique_ptr<CaijiDog> runner_;
  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
};

}  // namespace ZorvWeb::platform::gtk
