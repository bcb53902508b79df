#pragma once
// The customer finder's and the shipping window's GTK view: a window of its own markup with
// the page drawn inside, and its own close question modal to it.

#include <memory>
#include <string>

#include "platform/gtk/gtk_confirm_box.h"
#include "platform/gtk/page_slot.h"
#include "windows/page_run_window.h"

namespace ZorvWeb::platform::gtk {

class PageRunWindowGtkView final : public PageWindowView {
 public:
  // `title` until the window's own class sets one.
  PageRunWindowGtkView(Dispatcher& dispatcher, const std::string& title);

  WindowHost& Host() override { return parts_.host(); }
  void ShowPage(std::shared_ptr<WebView> page) override { parts_.slot().Show(std::move(page), "页面已关闭"); }
  ConfirmBox* OwnConfirmBox() override { return &confirm_; }

  Gtk::Window& window() { return parts_.window(); }
  PageSlot& Slot() { return parts_.slot(); }

 private:
  PageWindow parts_;
  GtkConfirmBox confirm_;
};

}  // namespace ZorvWeb::platform::gtk
