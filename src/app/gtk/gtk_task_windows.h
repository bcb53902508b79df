#pragma once
// The task windows of the program drawn with GTK: each start gets a TaskWindow with a GTK
// view of its own.

#include "browser/task_window_factory.h"

namespace ZorvWeb {
class Tool;
}

namespace ZorvWeb::gtkapp {

class GtkTaskWindows final : public TaskWindowFactory {
 public:
  explicit GtkTaskWindows(Tool& tool) : tool_(tool) {}
  std::shared_ptr<IOpenWindowZDH> MakeTaskWindow() override;

 private:
  Tool& tool_;
};

}  // namespace ZorvWeb::gtkapp
