#pragma once
// The task window drawn with GTK: its markup compiled in, the task page drawn inside once it
// exists. The portable TaskWindow owns this view and decides everything else.

#include <memory>

#include "platform/gtk/page_slot.h"
#include "windows/task_window.h"

namespace ZorvWeb::platform::gtk {

class TaskWindowGtkView final : public TaskWindowView {
 public:
  explicit TaskWindowGtkView(Dispatcher& dispatcher) : parts_(dispatcher, "/zorvweb/windows/task_window.ui") {}

  WindowHost& Host() override { return parts_.host(); }
  void ShowPage(std::shared_ptr<WebView> page) override { parts_.slot().Show(std::move(page), "任务已结束"); }

  Gtk::Window& window() { return parts_.window(); }
  PageSlot& Slot() { return parts_.slot(); }

 private:
  PageWindow parts_;
};

}  // namespace ZorvWeb::platform::gtk
