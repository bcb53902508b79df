#pragma once
// The AI window drawn with GTK: its markup compiled in and its one page drawn inside.

#include <gtkmm.h>

#include <memory>

#include "platform/gtk/gtk_window_host.h"
#include "platform/gtk/page_slot.h"
#include "windows/ai_window_m.h"

namespace ZorvWeb::platform::gtk {

class AIWindowMView {
 public:
  AIWindowMView(Tool& tool, BrowserLauncher& launcher);
  ~AIWindowMView();
  AIWindowM& ai_window() { return *ai_window_; }
  GtkWindowHost& host() { return *host_; }
  Gtk::Window& window() { return *window_; }
  PageSlot& Slot() { return *slot_; }

 private:
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Window* window_ = nullptr;
  std::unique_ptr<GtkWindowHost> host_;
  std::unique_ptr<PageSlot> slot_;
  std::unique_ptr<AIWindowM> ai_window_;
  EventToken page_token_ = 0;
};

}  // namespace ZorvWeb::platform::gtk
