/*
 * Decides whether a request's Host and Origin values are acceptable, using comparisons of whole
 * strings that ignore ASCII case.
 */
#include "aiservice/request_guard.h"

#include <algorithm>
#include <cctype>

namespace ZorvWeb::aiservice {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool HostAllowed(std::string_view host, unsigned short port) {
  // With port 9066, "LOCALHOST:9066" passes, while "localhost:80" and "localhost." match neither
  // form.
  const std::string suffix = ":" + std::to_string(port);
  for (std::string_view name : {"127.0.0.1", "localhost"}) {
    if (EqualsNoCase(host, name) || EqualsNoCase(host, std::string(name) + suffix)) return true;
  }
  return false;
}

OriginCheck CheckOrigin(const std::string_view* origin, const std::vector<std::string>& allowed) {
  // No Origin header gives the default verdict, Absent, which stays distinct from Refused.
  if (!origin) return {};
  for (const auto& a : allowed) {
    if (EqualsNoCase(*origin, a)) return {OriginVerdict::Allowed, a};
  }
  return {OriginVerdict::Refused, {}};
}

}  // namespace ZorvWeb::aiservice
