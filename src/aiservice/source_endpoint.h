#pragma once
// Where the reply source listens: an OpenAI-compatible chat-completions address on this machine.

#include <optional>
#include <string>
#include <string_view>

namespace ZorvWeb::aiservice {

struct SourceEndpoint {
  std::string address;  // numeric loopback address to connect to
  unsigned short port = 80;
  std::string target;       // path and query sent in the request line
  std::string host_header;  // as written in the address
};

// Accepts "http://" addresses whose host is a loopback address or "localhost". Anything else
// (https, another host, no host) gives nullopt and a reason in `error`.
std::optional<SourceEndpoint> ParseSourceUrl(std::string_view url, std::string* error);

}  // namespace ZorvWeb::aiservice
