#include "app/gtk/gtk_task_windows.h"

#include "platform/gtk/task_window_view.h"
#include "tool/tool.h"
#include "windows/task_window.h"

namespace ZorvWeb::gtkapp {

std::shared_ptr<IOpenWindowZDH> GtkTaskWindows::MakeTaskWindow() {
  return TaskWindow::Create(tool_, std::make_unique<platform::gtk::TaskWindowGtkView>(*tool_.services.dispatcher));
}

}  // namespace ZorvWeb::gtkapp
