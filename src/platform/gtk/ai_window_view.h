#pragma once
// The AI service's settings drawn with GTK: two combo boxes, five number boxes, the texts and
// the reply service's settings (the API key masked), filled from the window's fields after each
// load and read back by the apply action "ai.apply".

#include <gtkmm.h>

#include <memory>
#include <string>

#include "platform/gtk/built_window.h"
#include "windows/ai_window.h"

namespace ZorvWeb::platform::gtk {

class AiWindowView : public BuiltWindow {
 public:
  explicit AiWindowView(Tool& tool);
  ~AiWindowView();
  AiWindow& settings() { return *settings_; }
  // A text field's text, whatever its widget (entry, password entry, text view).
  std::string Text(const char* id);
  void SetText(const char* id, const std::string& text);

 private:
  void FillControls();
  void ReadControls();

  std::unique_ptr<AiWindow> settings_;
  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
};

}  // namespace ZorvWeb::platform::gtk
