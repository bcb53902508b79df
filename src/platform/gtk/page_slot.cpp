#include "platform/gtk/page_slot.h"

namespace ZorvWeb::platform::gtk {

PageSlot::PageSlot(Dispatcher& dispatcher, Gtk::Box& slot, Gtk::Label& placeholder)
    : dispatcher_(dispatcher), slot_(slot), placeholder_(placeholder) {}

PageSlot::~PageSlot() { Show(nullptr); }

void PageSlot::Show(std::shared_ptr<WebView> page, const std::string& text) {
  if (widget_ && page && widget_->View() == page) return;
  if (widget_) {
    slot_.remove(*widget_);
    delete widget_;
    widget_ = nullptr;
  }
  if (!text.empty()) placeholder_.set_text(text);
  if (!page || !page->Surface()) {
    placeholder_.set_visible(true);
    return;
  }
  placeholder_.set_visible(false);
  widget_ = new GtkWebViewWidget(dispatcher_, std::move(page));
  widget_->set_expand(true);
  slot_.append(*widget_);
}

PageWindow::PageWindow(Dispatcher& dispatcher, const char* resource_path)
    : BuiltWindow(resource_path) {
  slot_ = std::make_unique<PageSlot>(dispatcher, *Get<Gtk::Box>("page_slot"), *Get<Gtk::Label>("placeholder"));
}

PageWindow::~PageWindow() {
  slot_.reset();  // the page's widget goes before the window
}

}  // namespace ZorvWeb::platform::gtk
