#include "windows/sim_task_windows.h"

namespace ZorvWeb {

std::shared_ptr<IOpenWindowZDH> SimTaskWindows::MakeTaskWindow() {
  auto window = TaskWindow::Create(tool_, std::make_unique<SimTaskWindowView>(work_area_, scale_));
  made.push_back(window);
  return window;
}

std::size_t SimTaskWindows::Alive() const {
  std::size_t n = 0;
  for (const auto& w : made) n += w.expired() ? 0 : 1;
  return n;
}

}  // namespace ZorvWeb
