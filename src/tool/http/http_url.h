#pragma once
// The address rule of the HTTP client: which URLs it accepts and what it makes of them.

#include <optional>
#include <string>
#include <string_view>

namespace ZorvWeb {

struct HttpUrl {
  std::string scheme;  // "http" or "https", as written (the match is case-sensitive)
  std::string host;    // everything up to the first '/' or ':' after "//"
  std::string port;    // the digits given, else "443" for https and "80" for http
  std::string target;  // path and query unchanged, "/" when the URL has none
};

// Matches the whole URL as ^(http|https)://([^/:]+)(?::(\d+))?(.*)$ (ECMAScript) would, without
// the recursion of std::regex, which overflows the stack on long inputs. nullopt: no match.
std::optional<HttpUrl> ParseHttpUrl(std::string_view url);

}  // namespace ZorvWeb
