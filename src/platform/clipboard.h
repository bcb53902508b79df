#pragma once
// The desktop clipboard.

#include <cstdint>
#include <string>
#include <vector>

namespace ZorvWeb::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Dispatcher thread. Replaces the clipboard's content with UTF-8 text.
  virtual void SetText(const std::string& text) = 0;
  // Dispatcher thread. Replaces the content with a picture given as encoded image bytes (PNG,
  // JPEG, GIF, ...). False, and the clipboard left as it was, when the bytes are no picture.
  virtual bool SetImage(const std::vector<std::uint8_t>& bytes) = 0;
};

}  // namespace ZorvWeb::platform
