#pragma once
// The pop-up browser window drawn with GTK: the address box (Enter opens what it holds), the
// page's title, and the live page below them.

#include <gtkmm.h>

#include <memory>
#include <string>

#include "browser/tan_window.h"
#include "platform/gtk/built_window.h"
#include "platform/gtk/gtk_web_view_widget.h"

namespace ZorvWeb::gtkapp {

class TanWindowView : public platform::gtk::BuiltWindow {
 public:
  TanWindowView(Tool& tool, platform::Dispatcher& dispatcher, platform::BrowserLauncher& launcher);
  ~TanWindowView();
  TanWindow& browser() { return *browser_; }
  Gtk::Entry& UrlBox() { return *url_box_; }
  Gtk::Label& TitleText() { return *title_; }
  // The live page, once it is made.
  platform::gtk::GtkWebViewWidget* Page() { return page_; }

 private:
  void ShowTexts();
  void ShowPage();
  void DropPage();

  platform::Dispatcher& dispatcher_;
  Gtk::Entry* url_box_ = nullptr;
  Gtk::Label* title_ = nullptr;
  Gtk::Box* container_ = nullptr;
  platform::gtk::GtkWebViewWidget* page_ = nullptr;
  std::unique_ptr<TanWindow> browser_;
};

}  // namespace ZorvWeb::gtkapp
