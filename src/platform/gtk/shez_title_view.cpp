#include "platform/gtk/shez_title_view.h"

namespace ZorvWeb::platform::gtk {

ShezTitleView::ShezTitleView(Tool& tool)
    : BuiltWindow("/zorvweb/windows/shez_title.ui"),
      text_(Get<Gtk::Label>("text")) {
  toast_ = std::make_unique<ShezTitle>(tool, host());
  toast_->text_changed = [this](const std::string& t) { text_->set_text(t); };
}

ShezTitleView::~ShezTitleView() {
  toast_.reset();
}

}  // namespace ZorvWeb::platform::gtk
