#pragma once
// The task windows of the program drawn with GTK: each start gets a TaskWindow with a GTK
// view of its own.

#include <memory>
#include <vector>

#include "browser/task_window_factory.h"

namespace ZorvWeb {
class Tool;
class TaskWindow;
}

namespace ZorvWeb::gtkapp {

class GtkTaskWindows final : public TaskWindowFactory {
 public:
  explicit GtkTaskWindows(Tool& tool) : tool_(tool) {}
  std::shared_ptr<IOpenWindowZDH> MakeTaskWindow() override;
  void CloseAll() override;

 private:
  Tool& tool_;
  // Held weakly: a task window keeps itself while it is open.
  std::vector<std::weak_ptr<TaskWindow>> made_;
};

}  // namespace ZorvWeb::gtkapp
