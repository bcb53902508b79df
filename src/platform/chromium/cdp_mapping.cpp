#include "platform/chromium/cdp_mapping.h"

#include <openssl/evp.h>

#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/browser_environment.h"

namespace ZorvWeb::platform::chromium {

namespace json = boost::json;

std::string JavaScriptNumber(double value) {
  if (!std::isfinite(value)) return "null";
  // Negative zero also compares equal to 0, so it loses its sign here, as in JavaScript.
  if (value == 0) return "0";
  std::string out;
  if (value < 0) {
    out += '-';
    value = -value;
  }
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same double: 123.5
  // becomes 1.235e+02.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars does not accept a leading plus sign.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // k counts the digits and n is the place of the decimal point among them. For 123.5 the digits
  // are 1235, k is 4 and n is 3, so the point goes after the third digit.
  int k = static_cast<int>(digits.size());
  int n = exponent + 1;
  // Whole numbers of up to 21 digits are written out: 1e20 has n = 21 and gets 20 zeros, while
  // 1e21 has n = 22 and falls through to the exponent form.
  if (k <= n && n <= 21) {
    out += digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // 0.000001 has n = -5 and gets five zeros after the point; 1e-7 has n = -6 and is written with
    // an exponent.
    out += "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += n - 1 >= 0 ? "e+" : "e-";
    out += std::to_string(n - 1 >= 0 ? n - 1 : 1 - n);
  }
  return out;
}

namespace {

void WriteString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Read as unsigned so that UTF-8 bytes above 0x7f do not turn negative and fall into the control
  // character case; they are copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Calls itself once per nesting level, so stack use grows with the depth of the value. Members
// keep the order in which the object holds them.
void Write(std::string& out, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      out += "null";
      break;
    case json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      break;
    case json::kind::int64:
      out += std::to_string(v.get_int64());
      break;
    case json::kind::uint64:
      out += std::to_string(v.get_uint64());
      break;
    case json::kind::double_:
      // A whole double loses its fraction: 1.0 is written as 1.
      out += JavaScriptNumber(v.get_double());
      break;
    case json::kind::string:
      WriteString(out, v.get_string());
      break;
    case json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out += ',';
        first = false;
        Write(out, e);
      }
      out += ']';
      break;
    }
    case json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.get_object()) {
        if (!first) out += ',';
        first = false;
        WriteString(out, k);
        out += ':';
        Write(out, e);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string SerializeLikeJavaScript(const json::value& value) {
  std::string out;
  Write(out, value);
  return out;
}

// Returns JSON text, so a string result keeps its quotes. Whatever has no JSON value to give
// becomes the text null, which callers cannot tell from a script that really returned null.
std::string MapEvaluateResult(const json::object& answer) {
  // Tested first, because an answer for a script that threw also carries a `result`, holding what
  // was thrown.
  if (answer.contains("exceptionDetails")) return "null";
  const auto* result = answer.if_contains("result");
  if (!result || !result->is_object()) return "null";
  const auto& r = result->as_object();
  if (r.contains("unserializableValue")) return "null";
  const auto* type = r.if_contains("type");
  if (type && type->is_string() &&
      (type->as_string() == "undefined" || type->as_string() == "function" ||
       type->as_string() == "symbol")) {
    return "null";
  }
  const auto* value = r.if_contains("value");
  if (!value) return "null";
  return SerializeLikeJavaScript(*value);
}

namespace {

const char* SameSiteName(CookieSameSite s) {
  switch (s) {
    case CookieSameSite::None:
      return "None";
    case CookieSameSite::Lax:
      return "Lax";
    case CookieSameSite::Strict:
      return "Strict";
    case CookieSameSite::Unspecified:
      break;
  }
  // Null tells CookieToCdp to leave the member out, so the browser applies its own default.
  return nullptr;
}

// A missing member and one of the wrong type both give the empty string; BoolOf gives false in the
// same cases.
std::string StringOf(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

bool BoolOf(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_bool() && v->as_bool();
}

}  // namespace

json::object CookieToCdp(const Cookie& cookie) {
  json::object p;
  p["name"] = cookie.name;
  p["value"] = cookie.value;
  std::string path = cookie.path.empty() ? "/" : cookie.path;
  if (!cookie.domain.empty() && cookie.domain.front() == '.') {
    p["domain"] = cookie.domain;
  } else {
    p["url"] = std::string(cookie.secure ? "https://" : "http://") + cookie.domain + path;
  }
  p["path"] = path;
  p["secure"] = cookie.secure;
  p["httpOnly"] = cookie.http_only;
  if (const char* s = SameSiteName(cookie.same_site)) p["sameSite"] = s;
  // Leaving out the expiry is what makes the browser keep it as a session cookie.
  if (!cookie.IsSession()) p["expires"] = cookie.expires;
  if (!cookie.partition_site.empty()) {
    p["partitionKey"] = json::object{{"topLevelSite", cookie.partition_site},
                                     {"hasCrossSiteAncestor", cookie.partition_cross_site}};
  }
  return p;
}

Cookie CookieFromCdp(const json::object& cdp) {
  Cookie c;
  c.name = StringOf(cdp, "name");
  c.value = StringOf(cdp, "value");
  c.domain = StringOf(cdp, "domain");
  c.path = StringOf(cdp, "path");
  c.http_only = BoolOf(cdp, "httpOnly");
  c.secure = BoolOf(cdp, "secure");
  // The session flag outranks any `expires` the browser sends along. If neither is usable, the
  // default of Cookie stays.
  if (BoolOf(cdp, "session")) {
    c.expires = -1;
  } else if (const auto* e = cdp.if_contains("expires"); e && e->is_number()) {
    c.expires = e->to_number<double>();
  }
  auto same = StringOf(cdp, "sameSite");
  c.same_site = same == "Strict" ? CookieSameSite::Strict
                : same == "Lax"  ? CookieSameSite::Lax
                : same == "None" ? CookieSameSite::None
                                 : CookieSameSite::Unspecified;
  // Older browsers give the partition as the bare site.
  if (const auto* key = cdp.if_contains("partitionKey")) {
    // The string form has no cross-site flag, so partition_cross_site keeps its default.
    if (key->is_string()) {
      c.partition_site = std::string(key->as_string());
    } else if (key->is_object()) {
      c.partition_site = StringOf(key->as_object(), "topLevelSite");
      c.partition_cross_site = BoolOf(key->as_object(), "hasCrossSiteAncestor");
    }
  }
  return c;
}

std::string StorageTypesFor(std::uint32_t kinds) {
  // The order of these three tests matters: each wide kind adds bits that the next test expands,
  // so kDataAllProfile ends up with all six storage names.
  if (kinds & kDataAllProfile) kinds |= kDataAllSite | kDataDiskCache;
  if (kinds & kDataAllSite) kinds |= kDataAllDomStorage;
  if (kinds & kDataAllDomStorage) {
    kinds |= kDataFileSystems | kDataIndexedDb | kDataLocalStorage | kDataWebSql | kDataCacheStorage |
             kDataServiceWorkers;
  }
  // Names come in the order of the add calls, joined by commas: kDataLocalStorage with
  // kDataIndexedDb gives "indexeddb,local_storage". Cookies and the disk cache have no name here;
  // the two functions below report them.
  std::string out;
  auto add = [&](std::uint32_t bit, const char* name) {
    if (!(kinds & bit)) return;
    if (!out.empty()) out += ',';
    out += name;
  };
  add(kDataFileSystems, "file_systems");
  add(kDataIndexedDb, "indexeddb");
  add(kDataLocalStorage, "local_storage");
  add(kDataWebSql, "websql");
  add(kDataCacheStorage, "cache_storage");
  add(kDataServiceWorkers, "service_workers");
  return out;
}

// Takes the kinds as the caller gave them, before any expansion, so the wider kinds that include
// cookies are tested too.
bool KindsClearCookies(std::uint32_t kinds) {
  return kinds & (kDataCookies | kDataAllSite | kDataAllProfile);
}
// kDataAllSite is left out on purpose of the mask: it covers cookies but not the disk cache, as in
// StorageTypesFor.
bool KindsClearDiskCache(std::uint32_t kinds) { return kinds & (kDataDiskCache | kDataAllProfile); }

void ReadWindowFeatures(const json::array& features, NewWindowRequestedArgs& args) {
  bool tab_parts[5] = {};
  static constexpr std::string_view kTabParts[5] = {"menubar", "toolbar", "status", "scrollbars", "resizable"};
  bool no_opener = false;
  auto size = [](std::string_view value) {
    int n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    return ec == std::errc() && end == value.data() + value.size() && n > 0 && n <= 100000 ? n : 0;
  };
  for (const auto& item : features) {
    if (!item.is_string()) continue;
    std::string_view feature = item.as_string();
    for (int i = 0; i < 5; ++i) tab_parts[i] = tab_parts[i] || feature == kTabParts[i];
    if (feature == "noopener" || feature == "noreferrer") no_opener = true;
    if (feature.rfind("width=", 0) == 0) args.width = size(feature.substr(6));
    if (feature.rfind("height=", 0) == 0) args.height = size(feature.substr(7));
  }
  args.popup = !std::all_of(std::begin(tab_parts), std::end(tab_parts), [](bool b) { return b; });
  args.can_reach_opener = !no_opener;
}

std::string OriginOf(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return {};
  std::string scheme(parsed->scheme());
  if (scheme != "http" && scheme != "https") return {};
  if (parsed->encoded_host().empty()) return {};
  std::string origin = scheme + "://" + std::string(parsed->encoded_host_and_port());
  return origin;
}

std::string WebViewShimScript(const std::string& binding, const std::string& dispatch) {
  // Written as the embedded browser of the original offers it: window.chrome.webview with
  // postMessage, addEventListener and removeEventListener. The binding is taken into this
  // closure and deleted from the page, so page code can only post through postMessage. The
  // host's way in hangs on the shim's own object, so the window gains no property a page
  // could tell a desktop browser by.
  std::string b = json::serialize(json::value(binding));
  std::string d = json::serialize(json::value(dispatch));
  // The script must run before the page's own, or the page could see the binding. The binding is
  // removed even when a webview object already exists and the rest is skipped. The D property is
  // defined before the freeze, since a frozen object takes no new ones. Messages to the host are
  // JSON text, with null in place of undefined.
  return "(() => {\n"
         "  const B = " +
         b + ", D = " + d +
         ";\n"
         "  const send = globalThis[B];\n"
         "  try { delete globalThis[B]; } catch (e) {}\n"
         "  if (globalThis.chrome && globalThis.chrome.webview) return;\n"
         "  const target = new EventTarget();\n"
         "  const webview = {\n"
         "    postMessage(message) {\n"
         "      if (typeof send !== 'function') return;\n"
         "      const text = JSON.stringify(message);\n"
         "      send(text === undefined ? 'null' : text);\n"
         "    },\n"
         "    addEventListener(type, listener, options) { target.addEventListener(type, listener, options); "
         "},\n"
         "    removeEventListener(type, listener, options) { target.removeEventListener(type, listener, "
         "options); },\n"
         "  };\n"
         "  Object.defineProperty(webview, D, { value: (data) => {\n"
         "    target.dispatchEvent(new MessageEvent('message', { data }));\n"
         "  }, enumerable: false, configurable: false, writable: false });\n"
         "  if (!globalThis.chrome) globalThis.chrome = {};\n"
         "  Object.defineProperty(globalThis.chrome, 'webview', { value: Object.freeze(webview), enumerable: "
         "true });\n"
         "})();\n";
}

std::string DataUrlForHtml(std::string_view html) {
  // Every 3 bytes, or part of 3, become 4 characters, and EVP_EncodeBlock adds a NUL that its
  // count leaves out. For 4 bytes the buffer is 9 long and the resize below cuts it to 8.
  std::string out((html.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(html.data()), static_cast<int>(html.size()));
  out.resize(static_cast<std::size_t>(n));
  return "data:text/html;charset=utf-8;base64," + out;
}

// Malformed input gives an empty vector, the same as empty input.
std::vector<std::uint8_t> DecodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return {};
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" yields n = 3 with two padding
  // characters, so one byte remains.
  std::size_t pad =
      text.size() >= 2 && text[text.size() - 1] == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

}  // namespace ZorvWeb::platform::chromium
