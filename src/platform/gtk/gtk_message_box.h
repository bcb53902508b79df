#pragma once
// Message boxes as GTK dialogs. Non-blocking boxes are independent windows (several can be
// open); the blocking form runs a nested loop until the box is closed.

#include "platform/gtk/gtk_dispatcher.h"
#include "platform/message_box.h"

namespace ZorvWeb::platform::gtk {

class GtkMessageBox final : public MessageBox {
 public:
  explicit GtkMessageBox(GtkDispatcher& d) : d_(d) {}
  void Show(const std::string& text, const std::string& caption, unsigned flags) override;
  void ShowBlocking(const std::string& text, const std::string& caption, unsigned flags) override;

 private:
  GtkDispatcher& d_;
};

}  // namespace ZorvWeb::platform::gtk
