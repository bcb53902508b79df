/*
 * Declares a clipboard without state for text and encoded images, where only SetImage reports
 * failure.
 */
#pragma once
// The display's clipboard.

#include "platform/clipboard.h"

namespace ZorvWeb::platform::gtk {

class GtkClipboard final : public Clipboard {
 public:
  void SetText(const std::string& text) override;
  bool SetImage(const std::vector<std::uint8_t>& bytes) override;
};

}  // namespace ZorvWeb::platform::gtk
