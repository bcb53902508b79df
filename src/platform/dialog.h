#pragma once
// A question shown over a window with two or three buttons (the confirmation dialog).

#include <string>
#include <vector>

#include "platform/task.h"

namespace ZorvWeb::platform {

class WindowHost;

// Which button closed the dialog: the first, the second, or neither (the third button, the
// window's close box, Escape).
enum class DialogResult { None, Primary, Secondary };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Dispatcher thread. Shows `content` titled `title` over `owner` (null: no owner), modal
  // to it, with `buttons` (two or three texts: primary, secondary, close). Completes on the
  // dispatcher thread when the user has answered; fewer than two buttons gives None at once.
  virtual Task<DialogResult> ShowDialog(WindowHost* owner, std::string content, std::string title,
                                        std::vector<std::string> buttons) = 0;
};

}  // namespace ZorvWeb::platform
