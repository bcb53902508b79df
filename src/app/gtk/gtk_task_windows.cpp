#include "app/gtk/gtk_task_windows.h"

#include "platform/gtk/task_window_view.h"
#include "tool/tool.h"
#include "windows/task_window.h"

namespace ZorvWeb::gtkapp {

std::shared_ptr<IOpenWindowZDH> GtkTaskWindows::MakeTaskWindow() {
  auto window = TaskWindow::Create(tool_, std::make_unique<platform::gtk::TaskWindowGtkView>(*tool_.services.dispatcher));
  std::erase_if(made_, [](const auto& w) { return w.expired(); });
  made_.push_back(window);
  return window;
}

void GtkTaskWindows::CloseAll() { TaskWindow::CloseAllOf(made_); }

}  // namespace ZorvWeb::gtkapp
