#pragma once
// An OK/Cancel question owned by a window, answered later: the UI thread never blocks on it.

#include <functional>
#include <string>

namespace ZorvWeb::platform {

class ConfirmBox {
 public:
  virtual ~ConfirmBox() = default;
  // Dispatcher thread; returns at once. `answer` runs once on the dispatcher thread, true for
  // OK; a box closed without a choice answers false.
  virtual void AskOkCancel(const std::string& text, const std::string& caption,
                           std::function<void(bool ok)> answer) = 0;
};

}  // namespace ZorvWeb::platform
