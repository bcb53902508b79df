#pragma once
// The desktop clipboard.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/task.h"

namespace ZorvWeb::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Dispatcher thread. Replaces the clipboard's content with UTF-8 text.
  virtual void SetText(const std::string& text) = 0;
  // Dispatcher thread. Replaces the content with a picture given as encoded image bytes (PNG,
  // JPEG, GIF, ...). False, and the clipboard left as it was, when the bytes are no picture.
  virtual bool SetImage(const std::vector<std::uint8_t>& bytes) = 0;
  // Dispatcher thread. Whether the clipboard offers a picture now.
  virtual bool HasImage() const = 0;
  // Dispatcher thread; completes there. The clipboard's picture as the bytes it delivers (PNG,
  // not decoded or encoded again here); empty when there is none or it cannot be read.
  virtual Task<std::vector<std::uint8_t>> ReadImage() = 0;
  // The most bytes ReadImage takes; a larger picture reads as none.
  static constexpr std::size_t kMaxImageBytes = std::size_t{32} << 20;
};

}  // namespace ZorvWeb::platform
