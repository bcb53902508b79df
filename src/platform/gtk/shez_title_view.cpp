/*
 * Loads the toast window from resources, wraps it in a host and copies each text change into its
 * label.
 */
#include "platform/gtk/shez_title_view.h"

#include "platform/gtk/window_resources.h"

namespace ZorvWeb::platform::gtk {

ShezTitleView::ShezTitleView(Tool& tool)
    : builder_((RegisterWindowResources(), Gtk::Builder::create_from_resource("/zorvweb/windows/shez_title.ui"))),
      window_(builder_->get_widget<Gtk::Window>("window")),
      text_(builder_->get_widget<Gtk::Label>("text")) {
  host_ = std::make_unique<GtkWindowHost>(*window_);
  toast_ = std::make_unique<ShezTitle>(tool, *host_);
  toast_->text_changed = [this](const std::string& t) { text_->set_text(t); };
}

ShezTitleView::~ShezTitleView() {
  // The toast uses the host and the host uses the window, so they go in that order.
  toast_.reset();
  host_.reset();
  if (window_) window_->destroy();
  delete window_;
}

}  // namespace ZorvWeb::platform::gtk
