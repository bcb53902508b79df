#include "app/gtk/tan_window_view.h"

#include "platform/gtk/window_resources.h"

namespace ZorvWeb::gtkapp {

TanWindowView::TanWindowView(Tool& tool, platform::Dispatcher& dispatcher, platform::BrowserLauncher& launcher)
    : dispatcher_(dispatcher),
      builder_((platform::gtk::RegisterWindowResources(),
                Gtk::Builder::create_from_resource("/zorvweb/windows/tan_window.ui"))),
      window_(builder_->get_widget<Gtk::Window>("window")),
      url_box_(builder_->get_widget<Gtk::Entry>("url_box")),
      title_(builder_->get_widget<Gtk::Label>("title_text")),
      container_(builder_->get_widget<Gtk::Box>("container")) {
  host_ = std::make_unique<platform::gtk::GtkWindowHost>(*window_);
  browser_ = std::make_unique<TanWindow>(tool, *host_, launcher);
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
  host_.reset();
  delete window_;  // a builder's toplevel window is its caller's to delete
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
