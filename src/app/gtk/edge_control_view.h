#pragma once
// The GTK view of one browser control: the address box, the title, the profile's switches,
// the unread badge, the task and navigation buttons, and the live page below them. Each is
// bound to the control's profile and calls the control's handlers.

#include <gtkmm.h>

#include "model/observer_list.h"
#include <functional>
#include <memory>
#include <vector>

#include "browser/edge_control.h"
#include "platform/event.h"
#include "platform/gtk/gtk_popup_window.h"
#include "platform/gtk/gtk_web_view_widget.h"

namespace ZorvWeb::gtkapp {

class EdgeControlView : public Gtk::Box {
 public:
  // `page_zoom` below 1 draws the page scaled down (the grid's small cells).
  EdgeControlView(platform::Dispatcher& dispatcher, EdgeControlPtr control, double page_zoom);
  ~EdgeControlView() override;

  const EdgeControlPtr& Control() const { return control_; }
  // The live page, once the browser runs.
  platform::gtk::GtkWebViewWidget* Page() { return page_; }
  Gtk::Entry& UrlBox() { return url_; }
  Gtk::Label& Badge() { return badge_; }

 private:
  void Refresh(const std::string& name);
  void BrowserChanged();
  Gtk::Button& BindButton(const char* id, std::function<void()> click);
  void BindToggle(const char* id, bool (EdgeControlModel::*get)() const, void (EdgeControlModel::*set)(bool),
                  std::function<void(bool)> after);

  platform::Dispatcher& dispatcher_;
  EdgeControlPtr control_;
  EdgeControlModelPtr profile_;
  double page_zoom_;
  // The fixed layout comes from the control's markup.
  Glib::RefPtr<Gtk::Builder> builder_;
  Gtk::Box& bar_;
  Gtk::Box& extra_;  // hidden in the grid
  Gtk::Entry& url_;
  Gtk::Entry& title_;
  Gtk::Label& badge_;
  Gtk::Button* collect_ = nullptr;
  Gtk::Box& host_;
  platform::gtk::GtkWebViewWidget* page_ = nullptr;
  std::unique_ptr<platform::gtk::GtkPopupWindows> popups_;  // the page's sign-in windows
  std::vector<std::function<void()>> refreshers_;
  bool refreshing_ = false;
  ScopedConnection profile_watch_;
  ScopedConnection control_watch_;
  ScopedConnection model_watch_;
  platform::EventToken browser_token_ = 0;
};

}  // namespace ZorvWeb::gtkapp
