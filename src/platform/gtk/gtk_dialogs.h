#pragma once
// The confirmation dialog as a GTK message dialog, modal to its owner window.

#include "platform/dialog.h"
#include "platform/dispatcher.h"

namespace ZorvWeb::platform::gtk {

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(Dispatcher& d) : d_(d) {}
  Task<DialogResult> ShowDialog(WindowHost* owner, std::string content, std::string title,
                                std::vector<std::string> buttons) override;

 private:
  Dispatcher& d_;
};

}  // namespace ZorvWeb::platform::gtk
