#include "platform/gtk/gtk_popup_window.h"

#include <algorithm>

namespace ZorvWeb::platform::gtk {

namespace {

// A size the page asked for, kept on a screen; a page that named none gets a sign-in size.
int WindowSide(int asked, int fallback) { return asked > 0 ? std::clamp(asked, 240, 1600) : fallback; }

}  // namespace

GtkPopupWindow::GtkPopupWindow(Dispatcher& dispatcher, const PopupWindowOpenedArgs& args, Gtk::Window* parent,
                               std::function<void(GtkPopupWindow*)> on_done)
    : dispatcher_(dispatcher), view_(args.view), on_done_(std::move(on_done)) {
  set_default_size(WindowSide(args.width, 500), WindowSide(args.height, 600));
  set_title(args.uri);
  if (parent) set_transient_for(*parent);
  set_hide_on_close(true);
  page_ = std::make_unique<GtkWebViewWidget>(dispatcher_, view_);
  page_->set_expand(true);
  set_child(*page_);
  popups_ = std::make_unique<GtkPopupWindows>(dispatcher_, view_, *page_);
  signal_hide().connect([this] { Finish(); });
  closed_token_ = view_->Closed().Add([this] { Finish(); });
  navigated_token_ = view_->NavigationCompleted().Add([this](const NavigationCompletedArgs&) { FollowTitle(); });
  // No event tells when the page's title changes; looking twice a second costs nothing.
  title_timer_ = Glib::signal_timeout().connect(
      [this] {
        FollowTitle();
        return true;
      },
      500);
}

GtkPopupWindow::~GtkPopupWindow() {
  *alive_ = false;
  finished_ = true;  // hiding while it goes is no close by the user
  view_->Closed().Remove(closed_token_);
  view_->NavigationCompleted().Remove(navigated_token_);
  title_timer_.disconnect();
  popups_.reset();
  view_->Close();
  // The widget goes before the window, which would otherwise take its GTK half first.
  unset_child();
  page_.reset();
}

void GtkPopupWindow::FollowTitle() {
  std::string title = view_->DocumentTitle();
  if (!title.empty() && title != get_title().raw()) set_title(title);
}

void GtkPopupWindow::Finish() {
  if (finished_) return;
  finished_ = true;
  view_->Close();  // the user closed the window: the page goes with it
  set_visible(false);
  // The owner deletes the window; not from inside one of its own signals.
  dispatcher_.Post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock() && on_done_) on_done_(this);
  });
}

GtkPopupWindows::GtkPopupWindows(Dispatcher& dispatcher, std::shared_ptr<WebView> opener, Gtk::Widget& anchor)
    : dispatcher_(dispatcher), opener_(std::move(opener)), anchor_(anchor) {
  token_ = opener_->PopupWindowOpened().Add([this](const PopupWindowOpenedArgs& args) { Open(args); });
}

GtkPopupWindows::~GtkPopupWindows() {
  opener_->PopupWindowOpened().Remove(token_);
}

std::vector<GtkPopupWindow*> GtkPopupWindows::Windows() const {
  std::vector<GtkPopupWindow*> out;
  for (const auto& w : windows_) out.push_back(w.get());
  return out;
}

void GtkPopupWindows::Open(const PopupWindowOpenedArgs& args) {
  if (!args.view) return;
  auto* parent = dynamic_cast<Gtk::Window*>(anchor_.get_root());
  // A window lives as long as this keeps it, so its end never outlives this.
  auto window = std::make_unique<GtkPopupWindow>(dispatcher_, args, parent, [this](GtkPopupWindow* done) {
    std::erase_if(windows_, [done](const auto& w) { return w.get() == done; });
  });
  window->present();
  windows_.push_back(std::move(window));
}

}  // namespace ZorvWeb::platform::gtk
