#pragma once
// What the task starters of a browser control need of a task window. The window itself (its
// page, its interpreter, its placement) belongs to the window layer, which makes the windows
// through a TaskWindowFactory handed to the control with its services.

#include <functional>
#include <memory>
#include <string>

#include "model/edge_control_model.h"
#include "platform/browser_environment.h"

namespace ZorvWeb {

class IOpenWindowZDH {
 public:
  virtual ~IOpenWindowZDH() = default;

  // All members: dispatcher thread.

  // Called once when the window closes after a run (also when the user closed it first);
  // replaces an earlier one. Set before Init.
  virtual void SetCloseCallback(std::function<void()> callback) = 0;
  // Shows the window and gives it the focus.
  virtual void Activate() = 0;
  // Prepares the window and starts its page in `environment` at `url` and the run of
  // `script`; returns before the page exists.
  virtual void Init(std::shared_ptr<platform::BrowserEnvironment> environment, std::string url,
                    std::string script, EdgeControlModelPtr profile, std::string title, std::string key) = 0;
  // Ends the run now and closes the window 3 seconds later; returns at once.
  virtual void CloseDelayed() = 0;
  // Closes a window whose start went no further than Activate: nothing runs, nothing is called.
  virtual void Close() = 0;
};

class TaskWindowFactory {
 public:
  virtual ~TaskWindowFactory() = default;
  // A new task window, not yet shown. It keeps itself alive while it is open or its run works.
  virtual std::shared_ptr<IOpenWindowZDH> MakeTaskWindow() = 0;
  // The program exits: every task window it made that is still open closes now, before the
  // browsers its pages live in; their runs end and their close callbacks run.
  virtual void CloseAll() = 0;
};

}  // namespace ZorvWeb
