/*
 * Parses proxy addresses into ProxyUrl and formats host and port back into text. ParseProxyUrl
 * cuts the text from the outside in: scheme, one trailing slash, user part, then host and port.
 * Each step narrows the same view, so the order matters. User and password are decoded only after
 * they have been split.
 */
#include "qudo/proxy_url.h"

#include <charconv>

namespace ZorvWeb::qudo {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts 0 to 65535 in at most five digits; leading zeros count towards the five, so "00080" is
// 80 but "000080" fails.
std::optional<uint16_t> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the "%", so a "%4" at the end of the text is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]);
      int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Together with the loop's own step this skips all three characters; decoded output is not
        // scanned again, so "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string_view SchemeName(Scheme scheme) { return scheme == Scheme::Http ? "http" : "socks5"; }

std::string HostPort(std::string_view host, uint16_t port) {
  bool bracket = host.find(':') != std::string_view::npos;
  std::string out;
  // Room for two brackets, a colon and five port digits.
  out.reserve(host.size() + 8);
  if (bracket) out.push_back('[');
  out.append(host);
  if (bracket) out.push_back(']');
  out.push_back(':');
  out.append(std::to_string(port));
  return out;
}

std::variant<ProxyUrl, std::string> ParseProxyUrl(std::string_view text) {
  ProxyUrl url;
  auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::string("expected scheme://host:port");
  std::string_view scheme = text.substr(0, sep);
  if (scheme == "http") {
    url.scheme = Scheme::Http;
  } else if (scheme == "socks5") {
    url.scheme = Scheme::Socks5;
  } else {
    return "unknown scheme \"" + std::string(scheme) + "\" (http or socks5)";
  }
  std::string_view rest = text.substr(sep + 3);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

  auto at = rest.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
    // An empty user part, as in "@host:80", counts as no credentials.
    if (!userinfo.empty()) {
      auto colon = userinfo.find(':');
      Credentials creds;
      // Splitting before decoding lets an encoded colon stay in the user: "a%3Ab:c" gives user
      // "a:b" and password "c". Without a colon, the whole part is the user and the password stays
      // empty.
      creds.user = PercentDecode(userinfo.substr(0, colon));
      if (colon != std::string_view::npos) creds.pass = PercentDecode(userinfo.substr(colon + 1));
      url.credentials = std::move(creds);
    }
  }

  std::string_view host;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      return std::string("expected [ipv6]:port");
    }
    // For "[::1]:3128" the bracket closes at index 4, so the host is the three characters from
    // index 1 and the port starts at index 6.
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::string("missing port (host:port)");
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    // Splitting "::1:80" at its last colon leaves "::1" as host, which is ambiguous without
    // brackets.
    if (host.find(':') != std::string_view::npos) return std::string("an IPv6 address needs brackets");
  }
  if (host.empty()) return std::string("missing host");
  // Catches "host/a:80"; in "host:80/a" the path lands in the port text and fails there instead.
  if (host.find_first_of("/?#") != std::string_view::npos) return std::string("unexpected path in address");
  auto port_value = ParsePort(port);
  if (!port_value) return std::string("bad port number");  // not echoed: a misplaced password may stand there
  url.host = std::string(host);
  url.port = *port_value;
  return url;
}

}  // namespace ZorvWeb::qudo
