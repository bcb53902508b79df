#pragma once
// The task window's portable core: the state the task-script parser and interpreter work on,
// the parser and the interpreter themselves, and the delayed close that ends every run.
// The window (its page, view and placement) is built around this class.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "automation/task_command.h"
#include "automation/task_page.h"
#include "platform/dispatcher.h"
#include "platform/task.h"

namespace ZorvWeb {

class OpenWindowZDH {
 public:
  // The dispatcher is the window's UI thread; every member is used on it only.
  explicit OpenWindowZDH(platform::Dispatcher& dispatcher);
  OpenWindowZDH(const OpenWindowZDH&) = delete;
  OpenWindowZDH& operator=(const OpenWindowZDH&) = delete;

  // The command map of the task script; must not change while a run is going.
  TaskCommandMap Commands;
  std::uint64_t StepLimit = 1000;  // commands a run may execute
  std::uint64_t StepCount = 0;     // commands executed so far, L children included
  bool Running = false;            // cleared to bring a run to its end
  std::string TaskKey;             // names the page queue: "DSKEY", "FHKEY", "CJKEY", "ZDYRWKEY"

  // Clears Commands and fills it from the UTF-8 script. Never fails: every line yields a
  // command or is skipped.
  void ParseTaskScript(std::string_view script);

  // Trims space, TAB, CR and LF (only those) at both ends of `text`, in place.
  static void TrimLine(std::string& text);

  // Right after parsing: StepCount := 0; StepLimit := 1000, or N of command 0 when its CMD is
  // exactly "T" (as unsigned, so a negative N means no practical limit).
  void ApplyStepBudget();

  // Runs Commands against `page` after a 4-second start wait, then calls CloseDelayed. Every
  // wait resumes on the dispatcher. A wait for the page ends the run within a tenth of a
  // second once Running is cleared. `page` and this object must outlive the returned task.
  platform::Task<void> RunTaskScript(TaskPage& page);

  // What the window does 3 seconds after a run ends (stop and close its page, call the
  // owner's close callback, close itself). Replaces an earlier hook.
  void SetCloseHook(std::function<void()> hook);

  // Clears Running at once and calls the close hook 3 seconds later; returns at once. When
  // this object is gone by then, nothing is called.
  void CloseDelayed();

 private:
  enum class Outcome { GoOn, Stop };

  platform::Task<void> RunCommands(TaskPage& page);
  platform::Task<Outcome> RunItemLoop(TaskPage& page, const TaskCommand& command);
  // page.RunScript, or nullopt as soon as Running is cleared while it waits.
  platform::Task<std::optional<std::string>> RunScript(TaskPage& page, std::string script);
  static platform::Task<void> CloseLater(platform::Dispatcher& dispatcher,
                                         std::weak_ptr<std::function<void()>> hook);

  platform::Dispatcher& dispatcher_;
  // Shared with a pending delayed close, which only holds it weakly.
  std::shared_ptr<std::function<void()>> close_hook_;
};

}  // namespace ZorvWeb
