#pragma once
// Message boxes for runs without a window toolkit: the text goes to standard error.

#include "platform/message_box.h"

namespace ZorvWeb::platform::posix {

class ConsoleMessageBox final : public MessageBox {
 public:
  void Show(const std::string& text, const std::string& caption, unsigned flags) override;
  void ShowBlocking(const std::string& text, const std::string& caption, unsigned flags) override;
};

}  // namespace ZorvWeb::platform::posix
