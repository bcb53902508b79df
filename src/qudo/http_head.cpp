/*
 * Encodes a proxy login, swaps it into a request's header fields, and works out the host and port
 * a request is for. The functions share no state; the destination is found by cutting the target
 * down to its authority, with an empty string as soon as a part does not fit.
 */
#include "qudo/http_head.h"

#include <openssl/evp.h>

#include <cctype>
#include <vector>

namespace ZorvWeb::qudo {

namespace http = boost::beast::http;

std::string BasicProxyAuthorization(const Credentials& credentials) {
  std::string plain = credentials.user + ":" + credentials.pass;
  // Four characters for every three bytes begun, plus the NUL that EVP_EncodeBlock appends but
  // leaves out of n: "a:b" needs 4 + 1.
  std::vector<unsigned char> encoded(4 * ((plain.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
  return "Basic " + std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<size_t>(n));
}

void SetProxyAuthorization(http::fields& fields, const std::optional<std::string>& authorization) {
  // Erased first, so that without a login of ours the client's field still goes.
  fields.erase(http::field::proxy_authorization);
  if (authorization) fields.set(http::field::proxy_authorization, *authorization);
}

std::string RequestDestination(http::verb method, std::string_view target) {
  if (method == http::verb::connect) return std::string(target);
  constexpr std::string_view kPrefix = "http://";
  if (target.size() < kPrefix.size()) return {};
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(target[i])) != kPrefix[i]) return {};
  }
  std::string_view authority = target.substr(kPrefix.size());
  // Cut before the search for '@', which may also occur in a path or query.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return {};
  // Only a whole host and port make a destination: "[::" or "h:" would name none.
  const auto close = authority.rfind(']');
  if ((authority.front() == '[') != (close != std::string_view::npos)) return {};
  const auto colon = authority.rfind(':');
  // A colon inside the brackets belongs to the IPv6 address: "[::1]" has no port and becomes
  // "[::1]:80".
  const bool has_port = colon != std::string_view::npos && (close == std::string_view::npos || colon > close);
  if (!has_port) return close == std::string_view::npos || close + 1 == authority.size() ? std::string(authority) + ":80" : "";
  const std::string_view port = authority.substr(colon + 1);
  if (port.empty() || colon == 0 || port.find_first_not_of("0123456789") != std::string_view::npos) return {};
  // The port must follow the bracket directly; "[::1]x:80" is turned down.
  if (close != std::string_view::npos && colon != close + 1) return {};
  return std::string(authority);
}

}  // namespace ZorvWeb::qudo
