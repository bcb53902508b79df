/*
 * Splits a reply source URL into the address to connect to, the port, the request target and the
 * Host value. The checks run from scheme to authority to port to host, and the first one that
 * fails ends the parse with its reason.
 */
#include "aiservice/source_endpoint.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

namespace ZorvWeb::aiservice {

std::optional<SourceEndpoint> ParseSourceUrl(std::string_view url, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<SourceEndpoint> {
    if (error) *error = why;
    return std::nullopt;
  };
  constexpr std::string_view kHttp = "http://";
  if (url.substr(0, 8) == "https://") {
    return fail(
        "https reply sources are not supported; give the local endpoint as http://127.0.0.1:PORT/...");
  }
  if (url.substr(0, kHttp.size()) != kHttp) return fail("the reply source address must start with http://");
  std::string_view rest = url.substr(kHttp.size());
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  SourceEndpoint ep;
  ep.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  ep.host_header = std::string(authority);
  if (authority.find('@') != std::string_view::npos)
    return fail("the reply source address must not hold credentials");

  std::string_view host = authority, port_text;
  // IPv6 hosts need brackets because their own colons would be taken for the port separator:
  // "[::1]:8080" gives host "::1" and port "8080".
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("the reply source address has a bad host");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("the reply source address has a bad host");
      port_text = after.substr(1);
    }
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  }
  // An absent or empty port leaves the default of 80.
  if (!port_text.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    // The end check rejects trailing characters such as "80a", and the range check keeps the cast
    // below from wrapping 65536 to 0.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || value == 0 || value > 65535) {
      return fail("the reply source address has a bad port");
    }
    ep.port = static_cast<unsigned short>(value);
  }
  // Mapped directly to a numeric address, so no name lookup takes place; `host_header` still says
  // "localhost".
  if (host == "localhost") {
    ep.address = "127.0.0.1";
    return ep;
  }
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(std::string(host), ec);
  // Chat text and the key travel in the clear, so the source must be on this machine.
  if (ec || !addr.is_loopback()) return fail("the reply source must be on this machine (a loopback address)");
  ep.address = addr.to_string();
  return ep;
}

}  // namespace ZorvWeb::aiservice
