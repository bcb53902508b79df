#pragma once
// The part of a window that shows one live page: a placeholder text until the page is
// there, then the page's widget. Dispatcher thread only.

#include <gtkmm.h>

#include <memory>
#include <string>

#include "platform/dispatcher.h"
#include "platform/gtk/built_window.h"
#include "platform/gtk/gtk_web_view_widget.h"
#include "platform/web_view.h"

namespace ZorvWeb::platform::gtk {

class PageSlot {
 public:
  PageSlot(Dispatcher& dispatcher, Gtk::Box& slot, Gtk::Label& placeholder);
  ~PageSlot();
  PageSlot(const PageSlot&) = delete;
  PageSlot& operator=(const PageSlot&) = delete;

  // Shows `page` (null: the placeholder again, with `text` when it is not empty).
  void Show(std::shared_ptr<WebView> page, const std::string& text = {});
  GtkWebViewWidget* Widget() const { return widget_; }

 private:
  Dispatcher& dispatcher_;
  Gtk::Box& slot_;
  Gtk::Label& placeholder_;
  GtkWebViewWidget* widget_ = nullptr;
};

// A window of compiled-in markup whose "window" holds a "page_slot" box with a "placeholder"
// label: the window, its host and its page slot.
class PageWindow : public BuiltWindow {
 public:
  PageWindow(Dispatcher& dispatcher, const char* resource_path);
  ~PageWindow();

  PageSlot& slot() { return *slot_; }

 private:
  std::unique_ptr<PageSlot> slot_;
};

}  // namespace ZorvWeb::platform::gtk
