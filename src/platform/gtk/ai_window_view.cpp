#include "platform/gtk/ai_window_view.h"

#include "platform/gtk/window_resources.h"
#include "tool/tool.h"

namespace ZorvWeb::platform::gtk {

AIWindowMView::AIWindowMView(Tool& tool, BrowserLauncher& launcher)
    : builder_((RegisterWindowResources(), Gtk::Builder::create_from_resource("/zorvweb/windows/ai_window.ui"))),
      window_(builder_->get_widget<Gtk::Window>("window")) {
  host_ = std::make_unique<GtkWindowHost>(*window_);
  slot_ = std::make_unique<PageSlot>(*tool.services.dispatcher, *builder_->get_widget<Gtk::Box>("page_slot"),
                                     *builder_->get_widget<Gtk::Label>("placeholder"));
  ai_window_ = std::make_unique<AIWindowM>(tool, *host_, launcher);
  page_token_ = ai_window_->PageChanged().Add([this] { slot_->Show(ai_window_->Page(), ai_window_->PageError()); });
}

AIWindowMView::~AIWindowMView() {
  ai_window_->PageChanged().Remove(page_token_);
  slot_.reset();
  ai_window_.reset();
  host_.reset();
  delete window_;  // a builder's toplevel window is its caller's to delete
}

}  // namespace ZorvWeb::platform::gtk
