#include "app/gtk/tan_window_view.h"

namespace ZorvWeb::gtkapp {

TanWindowView::TanWindowView(Tool& tool, platform::Dispatcher& dispatcher, platform::BrowserLauncher& launcher)
    : platform::gtk::BuiltWindow("/zorvweb/windows/tan_window.ui"),
      dispatcher_(dispatcher),
      url_box_(Get<Gtk::Entry>("url_box")),
      title_(Get<Gtk::Label>("title_text")),
      container_(Get<Gtk::Box>("container")) {
  browser_ = std::make_unique<TanWindow>(tool, host(), launcher);
  browser_->texts_changed = [this] { ShowTexts(); };
  browser_->view_changed = [this] { ShowPage(); };
  url_box_->signal_activate().connect([this] {
    browser_->UrlBoxText(url_box_->get_text());
    browser_->UrlBox_KeyDown(TanWindow::kEnterKey);
  });
}

TanWindowView::~TanWindowView() {
  browser_.reset();  // closes the page before its widget goes
  DropPage();
}

void TanWindowView::ShowTexts() {
  url_box_->set_text(browser_->UrlBoxText());
  title_->set_text(browser_->TitleText());
  title_->set_tooltip_text(browser_->TitleText());
}

void TanWindowView::DropPage() {
  if (!page_) return;
  container_->remove(*page_);
  delete page_;
  page_ = nullptr;
}

void TanWindowView::ShowPage() {
  DropPage();
  const auto& view = browser_->View();
  if (!view || !view->Surface()) return;
  page_ = new platform::gtk::GtkWebViewWidget(dispatcher_, view);
  page_->set_expand(true);
  container_->append(*page_);
}

}  // namespace ZorvWeb::gtkapp
