#include "platform/gtk/ai_window_m_view.h"

#include "tool/tool.h"

namespace ZorvWeb::platform::gtk {

AIWindowMView::AIWindowMView(Tool& tool, BrowserLauncher& launcher)
    : parts_(*tool.services.dispatcher, "/zorvweb/windows/ai_window_m.ui"),
      ai_window_(std::make_unique<AIWindowM>(tool, parts_.host(), launcher)) {
  page_token_ = ai_window_->PageChanged().Add([this] { parts_.slot().Show(ai_window_->Page(), ai_window_->PageError()); });
}

AIWindowMView::~AIWindowMView() {
  ai_window_->PageChanged().Remove(page_token_);
  parts_.slot().Show(nullptr);
  ai_window_.reset();
}

}  // namespace ZorvWeb::platform::gtk
