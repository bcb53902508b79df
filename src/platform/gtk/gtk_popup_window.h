#pragma once
// GtkPopupWindow: a window of its own for a page that a live page opened and that keeps
// talking to it (a sign-in pop-up). It shows the page at the size the opener asked for, takes
// the page's title, and closes when the page closes itself; closing the window closes the page.
// GtkPopupWindows keeps the pop-up windows of one page (and of their pages in turn).
// Dispatcher thread only.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/dispatcher.h"
#include "platform/gtk/gtk_web_view_widget.h"
#include "platform/web_view.h"

namespace ZorvWeb::platform::gtk {

class GtkPopupWindows;

class GtkPopupWindow : public Gtk::Window {
 public:
  // `on_done` runs once, from the loop, after the window closed for either reason; it may
  // delete the window.
  GtkPopupWindow(Dispatcher& dispatcher, const PopupWindowOpenedArgs& args, Gtk::Window* parent,
                 std::function<void(GtkPopupWindow*)> on_done);
  ~GtkPopupWindow() override;

  GtkWebViewWidget& Page() { return *page_; }
  GtkPopupWindows& Popups() { return *popups_; }

 private:
  void Finish();
  void FollowTitle();

  Dispatcher& dispatcher_;
  std::shared_ptr<WebView> view_;
  std::unique_ptr<GtkWebViewWidget> page_;
  std::unique_ptr<GtkPopupWindows> popups_;
  std::function<void(GtkPopupWindow*)> on_done_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  EventToken closed_token_ = 0;
  EventToken navigated_token_ = 0;
  sigc::connection title_timer_;
  bool finished_ = false;
};

class GtkPopupWindows {
 public:
  // Shows every pop-up window `opener` hands over, above the window `anchor` is in.
  GtkPopupWindows(Dispatcher& dispatcher, std::shared_ptr<WebView> opener, Gtk::Widget& anchor);
  ~GtkPopupWindows();
  GtkPopupWindows(const GtkPopupWindows&) = delete;
  GtkPopupWindows& operator=(const GtkPopupWindows&) = delete;

  // The windows open now, oldest first.
  std::vector<GtkPopupWindow*> Windows() const;

 private:
  void Open(const PopupWindowOpenedArgs& args);

  Dispatcher& dispatcher_;
  std::shared_ptr<WebView> opener_;
  Gtk::Widget& anchor_;
  std::vector<std::unique_ptr<GtkPopupWindow>> windows_;
  EventToken token_ = 0;
};

}  // namespace ZorvWeb::platform::gtk
