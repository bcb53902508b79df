#include "platform/gtk/page_run_window_view.h"

namespace ZorvWeb::platform::gtk {

PageRunWindowGtkView::PageRunWindowGtkView(Dispatcher& dispatcher, const std::string& title)
    : parts_(dispatcher, "/zorvweb/windows/page_run_window.ui"), confirm_(&parts_.window()) {
  parts_.window().set_title(title);
}

}  // namespace ZorvWeb::platform::gtk
