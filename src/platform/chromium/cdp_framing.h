#pragma once
// The framing of the DevTools pipe: JSON messages, each ended by one NUL byte.

#include <string>
#include <string_view>
#include <vector>

namespace ZorvWeb::platform::chromium {

class CdpFrameSplitter {
 public:
  // Adds bytes as they came off the pipe; returns the messages completed by them, in order.
  std::vector<std::string> Feed(std::string_view bytes);
  // Bytes of a message not yet ended.
  std::size_t Pending() const { return partial_.size(); }

 private:
  std::string partial_;
};

// The bytes that carry one message on the pipe.
inline std::string FrameMessage(std::string_view json) {
  std::string out(json);
  out.push_back('\0');
  return out;
}

}  // namespace ZorvWeb::platform::chromium
