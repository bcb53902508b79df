#pragma once
// The proxy addresses qudo is given: scheme://[user:pass@]host:port.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ZorvWeb::qudo {

enum class Scheme { Http, Socks5 };

struct Credentials {
  std::string user;
  std::string pass;
};

struct ProxyUrl {
  Scheme scheme = Scheme::Http;
  std::string host;  // without brackets for an IPv6 literal
  uint16_t port = 0;
  std::optional<Credentials> credentials;
};

// An error message for the user, or the parsed address. Port 0 is accepted (the caller decides).
// The user part is split at its last "@" and at the first ":", both percent-decoded, so a password
// holding a raw "@" or ":" still parses.
std::variant<ProxyUrl, std::string> ParseProxyUrl(std::string_view text);

// Decodes %XX sequences; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

std::string_view SchemeName(Scheme scheme);

// host:port, with brackets around an IPv6 literal.
std::string HostPort(std::string_view host, uint16_t port);

}  // namespace ZorvWeb::qudo
