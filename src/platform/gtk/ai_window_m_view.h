#pragma once
// The AI window drawn with GTK: its markup compiled in and its one page drawn inside.

#include <memory>

#include "platform/gtk/page_slot.h"
#include "windows/ai_window_m.h"

namespace ZorvWeb::platform::gtk {

class AIWindowMView {
 public:
  AIWindowMView(Tool& tool, BrowserLauncher& launcher);
  ~AIWindowMView();
  AIWindowM& ai_window() { return *ai_window_; }
  GtkWindowHost& host() { return parts_.host(); }
  Gtk::Window& window() { return parts_.window(); }
  PageSlot& Slot() { return parts_.slot(); }

 private:
  PageWindow parts_;
  std::unique_ptr<AIWindowM> ai_window_;
  EventToken page_token_ = 0;
};

}  // namespace ZorvWeb::platform::gtk
