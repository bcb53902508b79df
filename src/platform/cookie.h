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
  // A partitioned cookie (CHIPS): the top-level site it is kept for, and whether it was set
  // under a cross-site frame. Empty for an ordinary cookie.
  std::string partition_site = {};
  bool partition_cross_site = false;

  bool IsSession() const { return expires < 0; }
};

}  // namespace ZorvWeb::platform
