#pragma once
// The settings window drawn with GTK: its markup compiled in, each control bound two-way to
// the view model (switches on every change, numbers and text when the field is left or
// entered), its buttons as the actions "settings.test-sound", "settings.open-folder" and
// "settings.help".

#include <gtkmm.h>

#include "model/observer_list.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/built_window.h"
#include "windows/shezhi.h"

namespace ZorvWeb::platform::gtk {

class ShezhiView : public BuiltWindow {
 public:
  ShezhiView(Tool& tool, Sound& sound, Shell& shell, Autostart& autostart);
  ~ShezhiView();
  Shezhi& settings() { return *settings_; }
  Glib::RefPtr<Gio::SimpleActionGroup> actions() { return actions_; }

 private:
  void BindSwitch(const char* id, std::function<bool()> get, std::function<void(bool)> set);
  void BindNumber(const char* id, std::function<std::int32_t()> get, std::function<void(std::int32_t)> set);
  void BindText(const char* id, std::function<std::string()> get, std::function<void(std::string)> set);
  void Refresh(const std::string& property);

  Tool& tool_;
  std::unique_ptr<Shezhi> settings_;
  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
  // Per property: writes the model's value into its control.
  std::vector<std::pair<std::string, std::function<void()>>> refreshers_;
  bool refreshing_ = false;
  ScopedConnection model_watch_;
};

}  // namespace ZorvWeb::platform::gtk
