#pragma once
// The page a task script drives: the interpreter's only view of it.

#include <optional>
#include <string>

#include "platform/event.h"
#include "platform/task.h"

namespace ZorvWeb {

class TaskPage {
 public:
  virtual ~TaskPage() = default;

  // UI thread. Starts loading `uri` and returns at once, without waiting for the load.
  // False when the page refuses the address (nothing starts then) or there is no page.
  virtual bool Navigate(const std::string& uri) = 0;

  // UI thread; completes on the UI thread once the page has run `script`. Gives the JSON text
  // of the script's completion value: "null" for null, undefined or a script that threw.
  // std::nullopt when the call itself failed (no page, the browser reported an error). A run
  // that stops may give up waiting and let the page object go before the call completes.
  virtual platform::Task<std::optional<std::string>> RunScript(std::string script) = 0;

  // UI thread. Raised when a load of the page's main document ends: true when it succeeded.
  // A page that cannot tell never raises it.
  platform::Event<bool>& NavigationCompleted() { return navigation_completed_; }

 protected:
  void ReportNavigation(bool success) { navigation_completed_.Raise(success); }

 private:
  platform::Event<bool> navigation_completed_;
};

}  // namespace ZorvWeb
