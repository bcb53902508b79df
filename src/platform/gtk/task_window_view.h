#pragma once
// The task window drawn with GTK: its markup compiled in, the task page drawn inside once it
// exists. The portable TaskWindow owns this view and decides everything else.

#include <gtkmm.h>

#include <memory>

#include "platform/gtk/gtk_window_host.h"
#include "platform/gtk/page_slot.h"
#include "windows/task_window.h"

namespace ZorvWeb::platform::gtk {

class TaskWindowGtkView final : public TaskWindowView {
 public:
  explicit TaskWindowGtkView(Dispatcher& dispatcher);
  ~TaskWindowGtkView() override;

  WindowHost& Host() override { return *host_; }
  void ShowPage(std::shared_ptr<WebView> page) override;

  Gtk::Window& window() { return *window_; }
  PageSlot& Slot() { return *slot_; }

 private:
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Window* window_ = nullptr;
  std::unique_ptr<GtkWindowHost> host_;
  std::unique_ptr<PageSlot> slot_;
};

}  // namespace ZorvWeb::platform::gtk
