#include "platform/navigation_address.h"

#include <algorithm>
#include <array>
#include <boost/url/parse.hpp>
#include <boost/url/src.hpp>  // Boost.URL is used header-only; this is its one translation unit.
#include <cctype>

namespace ZorvWeb::platform {
namespace {

// Characters a typed address may hold that RFC 3986 does not allow as they are; browsers
// and the original's URI class accept them and send them percent-encoded.
bool NeedsEncoding(unsigned char c) {
  static constexpr std::string_view kUnsafe = " \"<>\\^`{|}";
  return c >= 0x80 || kUnsafe.find(static_cast<char>(c)) != std::string_view::npos;
}

bool NeedsHost(std::string_view scheme) {
  static constexpr std::array<std::string_view, 6> kWithHost = {"http", "https", "ws", "wss", "ftp"};
  return std::find(kWithHost.begin(), kWithHost.end(), scheme) != kWithHost.end();
}

}  // namespace

Result<std::string> CheckNavigationAddress(std::string_view address) {
  if (address.empty()) return Fail("empty address");
  std::string encoded;
  encoded.reserve(address.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) return Fail("address holds a control character");
    if (NeedsEncoding(c)) {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    } else {
      encoded += static_cast<char>(c);
    }
  }
  auto parsed = boost::urls::parse_uri(encoded);
  if (!parsed) return Fail("not an absolute address: " + parsed.error().message());
  std::string scheme(parsed->scheme());
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (NeedsHost(scheme) && (!parsed->has_authority() || parsed->encoded_host().empty())) {
    return Fail("address without a host");
  }
  return encoded;
}

}  // namespace ZorvWeb::platform
