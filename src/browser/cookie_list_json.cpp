#include "browser/cookie_list_json.h"

#include <boost/json.hpp>
#include <cmath>
#include <optional>

namespace ZorvWeb::browser {

namespace json = boost::json;
using platform::Cookie;
using platform::CookieSameSite;
using platform::Fail;
using platform::Result;

namespace {

const char* SameSiteText(CookieSameSite s) {
  switch (s) {
    case CookieSameSite::None:
      return "no_restriction";
    case CookieSameSite::Lax:
      return "lax";
    case CookieSameSite::Strict:
      return "strict";
    case CookieSameSite::Unspecified:
      break;
  }
  return "unspecified";
}

std::optional<CookieSameSite> SameSiteFrom(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // The extension names and the browser's own.
  if (lower == "no_restriction" || lower == "none") return CookieSameSite::None;
  if (lower == "lax") return CookieSameSite::Lax;
  if (lower == "strict") return CookieSameSite::Strict;
  if (lower == "unspecified" || lower.empty()) return CookieSameSite::Unspecified;
  return std::nullopt;
}

// The last second of the year 9999: later is no time a browser keeps.
constexpr double kLatestExpiry = 253402300799;

// Expiry to the microsecond, the browser's own resolution. The number reader may land a unit
// in the last place away from the writer's shortest text; at this resolution both agree, so
// a list read back from its own text is the list that was written.
double WholeMicroseconds(double seconds) {
  constexpr double kExact = 9007199254740992.0;  // 2^53: below it every integer is a double
  const double micro = seconds * 1e6;
  return micro < kExact ? std::round(micro) / 1e6 : std::round(seconds);
}

std::string Where(std::size_t i) { return "第 " + std::to_string(i + 1) + " 个 Cookie "; }

// Reads one element; the error names the element and the member.
Result<Cookie> ReadOne(const json::value& v, std::size_t i, double now) {
  if (!v.is_object()) return Fail(Where(i) + "不是 JSON 对象");
  const auto& o = v.as_object();
  auto text = [&](const char* key, std::string& out) -> std::optional<std::string> {
    const auto* m = o.if_contains(key);
    if (!m) return Where(i) + "缺少 \"" + key + "\"";
    if (!m->is_string()) return Where(i) + "的 \"" + key + "\" 不是字符串";
    out = std::string(m->as_string());
    return std::nullopt;
  };
  auto flag = [&](const char* key, bool& out, bool required) -> std::optional<std::string> {
    const auto* m = o.if_contains(key);
    if (!m) return required ? std::optional<std::string>(Where(i) + "缺少 \"" + key + "\"") : std::nullopt;
    if (!m->is_bool()) return Where(i) + "的 \"" + key + "\" 不是 true 或 false";
    out = m->as_bool();
    return std::nullopt;
  };
  Cookie c;
  for (auto err : {text("name", c.name), text("value", c.value), text("domain", c.domain), text("path", c.path),
                   flag("httpOnly", c.http_only, true), flag("secure", c.secure, true)}) {
    if (err) return Fail(*err);
  }
  if (c.path.empty()) c.path = "/";

  bool session = false;
  if (auto err = flag("session", session, false)) return Fail(*err);
  std::optional<double> expires;
  if (const auto* m = o.if_contains("expirationDate")) {
    if (!m->is_number()) return Fail(Where(i) + "的 \"expirationDate\" 不是数字");
    double e = m->to_number<double>();
    if (!std::isfinite(e) || e < 0 || e > kLatestExpiry) {
      return Fail(Where(i) + "的 \"expirationDate\" 不是 1970 年到 9999 年之间的时间");
    }
    expires = WholeMicroseconds(e);
  }
  c.expires = session ? -1 : expires ? *expires : now + kImportedCookieLifetime;

  if (const auto* m = o.if_contains("sameSite")) {
    auto same = m->is_string() ? SameSiteFrom(m->as_string()) : std::nullopt;
    if (!same) return Fail(Where(i) + "的 \"sameSite\" 不是 no_restriction、lax、strict 或 unspecified");
    c.same_site = *same;
  }

  if (const auto* m = o.if_contains("hostOnly")) {
    if (!m->is_bool()) return Fail(Where(i) + "的 \"hostOnly\" 不是 true 或 false");
    // The browser tells the two kinds apart by the leading dot.
    if (m->as_bool()) {
      if (!c.domain.empty() && c.domain.front() == '.') c.domain.erase(0, 1);
    } else if (!c.domain.empty() && c.domain.front() != '.') {
      c.domain.insert(0, 1, '.');
    }
  }

  if (const auto* m = o.if_contains("partitionKey"); m && !m->is_null()) {
    if (m->is_string()) {
      c.partition_site = std::string(m->as_string());
    } else if (m->is_object()) {
      const auto& key = m->as_object();
      const auto* site = key.if_contains("topLevelSite");
      if (!site || !site->is_string()) return Fail(Where(i) + "的 \"partitionKey\" 缺少字符串 \"topLevelSite\"");
      c.partition_site = std::string(site->as_string());
      if (const auto* cross = key.if_contains("hasCrossSiteAncestor")) {
        if (!cross->is_bool()) return Fail(Where(i) + "的 \"hasCrossSiteAncestor\" 不是 true 或 false");
        // Without a site there is no partition, and its flag means nothing: the cookie is written
        // back, and set in the browser, without either.
        c.partition_cross_site = !c.partition_site.empty() && cross->as_bool();
      }
    } else {
      return Fail(Where(i) + "的 \"partitionKey\" 不是对象");
    }
  }
  return c;
}

}  // namespace

std::string WriteCookieList(const std::vector<Cookie>& cookies) {
  json::array out;
  out.reserve(cookies.size());
  for (const auto& c : cookies) {
    json::object o;
    o["name"] = c.name;
    o["value"] = c.value;
    o["domain"] = c.domain;
    o["path"] = c.path;
    o["httpOnly"] = c.http_only;
    o["secure"] = c.secure;
    o["hostOnly"] = c.domain.empty() || c.domain.front() != '.';
    o["session"] = c.IsSession();
    if (!c.IsSession()) o["expirationDate"] = WholeMicroseconds(c.expires);
    o["sameSite"] = SameSiteText(c.same_site);
    if (!c.partition_site.empty()) {
      o["partitionKey"] =
          json::object{{"topLevelSite", c.partition_site}, {"hasCrossSiteAncestor", c.partition_cross_site}};
    }
    out.emplace_back(std::move(o));
  }
  return json::serialize(out);
}

Result<std::vector<Cookie>> ReadCookieList(std::string_view text, double now) {
  boost::system::error_code ec;
  json::value v = json::parse(text, ec);
  if (ec) return Fail("Cookie 列表不是有效的 JSON：" + ec.message());
  if (!v.is_array()) return Fail("Cookie 列表不是 JSON 数组");
  std::vector<Cookie> out;
  const auto& a = v.as_array();
  out.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto c = ReadOne(a[i], i, now);
    if (!c) return Fail(c.ErrorText());
    out.push_back(std::move(c).Value());
  }
  return out;
}

Result<std::string> FilterCookieList(std::string_view text, const std::unordered_set<std::string>& names) {
  boost::system::error_code ec;
  json::value v = json::parse(text, ec);
  if (ec) return Fail("Cookie 列表不是有效的 JSON：" + ec.message());
  if (!v.is_array()) return Fail("Cookie 列表不是 JSON 数组");
  json::array kept;
  const auto& a = v.as_array();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto* o = a[i].if_object();
    const auto* name = o ? o->if_contains("name") : nullptr;
    if (!name || !name->is_string()) return Fail(Where(i) + "没有字符串 \"name\"");
    if (names.count(std::string(name->as_string()))) kept.push_back(a[i]);
  }
  return json::serialize(kept);
}

bool SameCookie(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.value == b.value && a.domain == b.domain && a.path == b.path &&
         a.http_only == b.http_only && a.secure == b.secure && a.IsSession() == b.IsSession() &&
         (a.IsSession() || a.expires == b.expires) && a.same_site == b.same_site &&
         a.partition_site == b.partition_site && a.partition_cross_site == b.partition_cross_site;
}

}  // namespace ZorvWeb::browser
