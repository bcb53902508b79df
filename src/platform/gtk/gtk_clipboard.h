#pragma once
// The display's clipboard.

#include "platform/clipboard.h"
#include "platform/dispatcher.h"

namespace ZorvWeb::platform::gtk {

class GtkClipboard final : public Clipboard {
 public:
  // Reading waits through the dispatcher; without one ReadImage gives nothing.
  explicit GtkClipboard(Dispatcher* dispatcher = nullptr) : dispatcher_(dispatcher) {}
  void SetText(const std::string& text) override;
  bool SetImage(const std::vector<std::uint8_t>& bytes) override;
  bool HasImage() const override;
  Task<std::vector<std::uint8_t>> ReadImage() override;

 private:
  Dispatcher* dispatcher_;
};

}  // namespace ZorvWeb::platform::gtk
