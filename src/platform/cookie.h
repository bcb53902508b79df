#pragma once
// A browser cookie as the program reads and writes it.

#include <string>

namespace ZorvWeb::platform {

enum class CookieSameSite { Unspecified, None, Lax, Strict };

struct Cookie {
  std::string name;
  std::string value;
  // A leading dot makes a domain cookie; without one the cookie is for that host only.
  std::string domain;
  std::string path = "/";
  // Seconds since 1970-01-01 UTC; negative for a session cookie.
  double expires = -1;
  bool http_only = false;
  bool secure = false;
  CookieSameSite same_site = CookieSameSite::Unspecified;

  bool IsSession() const { return expires < 0; }
};

}  // namespace ZorvWeb::platform
