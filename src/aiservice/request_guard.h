#pragma once
// Who may talk to the service: the loopback Host (so a foreign name resolving to 127.0.0.1
// cannot reach it) and, for browser requests, only the configured page origins.

#include <string>
#include <string_view>
#include <vector>

namespace ZorvWeb::aiservice {

// True for "127.0.0.1" and "localhost", alone or with ":PORT" (the program's own client leaves the
// port out). Any other name or port is refused: a foreign name that resolves to 127.0.0.1
// still names itself here.
bool HostAllowed(std::string_view host_header, unsigned short port);

enum class OriginVerdict { Absent, Allowed, Refused };

struct OriginCheck {
  OriginVerdict verdict = OriginVerdict::Absent;
  std::string allow_origin;  // when allowed: the configured entry, which goes into the answer
};

// `origin` is the Origin header's value, or nullptr when the request has none. Compared exactly
// (case-insensitively) against the list; "null" and anything unlisted is refused.
OriginCheck CheckOrigin(const std::string_view* origin, const std::vector<std::string>& allowed);

}  // namespace ZorvWeb::aiservice
