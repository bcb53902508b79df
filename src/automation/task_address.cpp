#include "automation/task_address.h"

#include <cctype>
#include <string>

namespace ZorvWeb {
namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme, lower-cased, or empty when `uri` does not start with one followed by ":".
std::string SchemeOf(std::string_view uri) {
  if (uri.empty() || !IsAsciiAlpha(uri[0])) return {};
  std::string scheme;
  for (char c : uri) {
    if (c == ':') return scheme;
    if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return {};
    scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  // Reached when no colon turns up, as with "shop" alone.
  return {};
}

bool HasHost(std::string_view rest) {
  // The browser reads "https:x", "https:/x" and "https:\\x" alike: slashes of either kind first.
  std::size_t i = 0;
  while (i < rest.size() && (rest[i] == '/' || rest[i] == '\\')) ++i;
  std::size_t end = i;
  while (end < rest.size() && rest[end] != '/' && rest[end] != '\\' && rest[end] != '?' && rest[end] != '#') {
    ++end;
  }
  std::string_view authority = rest.substr(i, end - i);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // A colon starts the port unless a bracket closes after it: [::1]:80 becomes [::1], while a bare
  // [::1] stays whole. From :80 nothing is left, so the host counts as missing.
  if (auto colon = authority.rfind(':');
      colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    authority = authority.substr(0, colon);
  }
  return !authority.empty();
}

}  // namespace

bool IsNavigableAddress(std::string_view uri) {
  const std::string scheme = SchemeOf(uri);
  if (scheme.empty()) return false;
  std::string_view rest = uri.substr(scheme.size() + 1);
  if (scheme == "http" || scheme == "https") return HasHost(rest);
  return !rest.empty();
}

bool IsWebAddress(std::string_view uri) {
  const std::string scheme = SchemeOf(uri);
  return (scheme == "http" || scheme == "https") && IsNavigableAddress(uri);
}

bool IsTaskPageAddress(std::string_view uri) { return uri == "about:blank" || IsWebAddress(uri); }

}  // namespace ZorvWeb
