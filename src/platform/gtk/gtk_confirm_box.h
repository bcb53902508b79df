#pragma once
// OK/Cancel questions as GTK dialogs, modal to their owner window when one is given.

#include <functional>
#include <string>

#include "platform/confirm_box.h"

namespace Gtk {
class Window;
}

namespace ZorvWeb::platform::gtk {

class GtkConfirmBox final : public ConfirmBox {
 public:
  // `owner` must outlive the questions; null: a dialog of its own.
  explicit GtkConfirmBox(Gtk::Window* owner = nullptr) : owner_(owner) {}
  void AskOkCancel(const std::string& text, const std::string& caption, std::function<void(bool ok)> answer) override;

 private:
  Gtk::Window* owner_;
};

}  // namespace ZorvWeb::platform::gtk
