#pragma once
// The framing of the DevTools pipe: JSON messages, each ended by one NUL byte, and how one
// message is read.

#include <boost/json/parse_options.hpp>
#include <cstdint>
#include <optional>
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

// How deep a message may nest: past what the browser writes (it answers with an error
// instead of a message more than 300 levels deep), with room to spare.
inline constexpr std::size_t kCdpMaxDepth = 512;

// The parse options for every DevTools message.
inline boost::json::parse_options CdpParseOptions() {
  boost::json::parse_options options;
  options.max_depth = kCdpMaxDepth;
  return options;
}

// What a scan of a message that does not parse can still tell: its top-level "id",
// "sessionId" and whether it has a "method" (an event, which answers no call).
struct CdpEnvelope {
  std::optional<std::int64_t> id;
  std::optional<std::string> session;
  bool has_method = false;
};

// Scans the top-level members of `text` without building it; stops at the first fault.
CdpEnvelope ScanEnvelope(std::string_view text);

}  // namespace ZorvWeb::platform::chromium
