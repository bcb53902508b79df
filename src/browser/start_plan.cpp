#include "browser/start_plan.h"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <charconv>
#include <string_view>

#include "tool/tool.h"

namespace ZorvWeb::browser {

namespace json = boost::json;

std::string Decimal(std::int64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return std::string(buf, end);
}

std::string ArgumentWord(const std::string& value) {
  bool plain = !value.empty();
  for (unsigned char c : value) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("-_.:/=@").find(static_cast<char>(c)) != std::string_view::npos;
    plain = plain && ok;
  }
  if (plain) return value;
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string ForwarderPort(std::int32_t index) { return Decimal(static_cast<std::int64_t>(index) + 9400); }

std::string OriginOf(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return {};
  const std::string scheme(parsed->scheme());
  if (scheme != "http" && scheme != "https") return {};
  if (parsed->encoded_host().empty()) return {};
  return scheme + "://" + std::string(parsed->encoded_host_and_port());
}

namespace {

const char* TrueFalse(bool on) { return on ? "true" : "false"; }

std::int32_t PlatformKind(const EdgeControlModel& profile) {
  return profile.Pt() ? profile.Pt()->Index() : -1;
}

std::string NameOf(const DlistHstringPtr& choice) { return choice ? choice->Name().str() : std::string(); }

json::array Brands(bool edge) {
  json::array brands;
  if (edge) {
    brands.push_back(json::object{{"brand", "Microsoft Edge"}, {"version", "138"}});
    brands.push_back(json::object{{"brand", "Chromium"}, {"version", "138"}});
  } else {
    brands.push_back(json::object{{"brand", "Chromium"}, {"version", "138"}});
    brands.push_back(json::object{{"brand", "Not A;Brand"}, {"version", "138"}});
  }
  return brands;
}

json::object UaMetadata(json::array brands, const char* platform, const char* version, const char* arch,
                        const char* model, bool mobile) {
  json::object meta;
  meta["brands"] = std::move(brands);
  meta["fullVersion"] = "138.0.0.0";
  meta["platform"] = platform;
  meta["platformVersion"] = version;
  meta["architecture"] = arch;
  meta["model"] = model;
  meta["mobile"] = mobile;
  return meta;
}

json::object WindowsObject(const std::string& ua, bool edge) {
  json::object o;
  o["userAgent"] = ua;
  o["platform"] = "Windows";
  o["userAgentMetadata"] = UaMetadata(Brands(edge), "Windows", "10.0.0", "x86_64", "", false);
  return o;
}

json::object AndroidObject(const std::string& ua) {
  json::object o;
  o["userAgent"] = ua;
  o["platform"] = "Android";
  o["userAgentMetadata"] = UaMetadata(Brands(false), "Android", "15.0.0", "arm", "Pixel 9 Pro", true);
  return o;
}

json::object PlainUa(const std::string& ua, const char* platform) {
  json::object o;
  o["userAgent"] = ua;
  o["platform"] = platform;
  return o;
}

json::object Portrait() { return json::object{{"angle", 0}, {"type", "portraitPrimary"}}; }

json::object DesktopMetrics(bool orientation) {
  json::object o;
  o["width"] = 1920;
  o["height"] = 1080;
  o["deviceScaleFactor"] = 2;
  o["mobile"] = false;
  if (orientation) o["screenOrientation"] = Portrait();
  return o;
}

json::object IphoneMetrics(std::int32_t w, std::int32_t h) {
  json::object o;
  o["width"] = w;
  o["height"] = h;
  o["deviceScaleFactor"] = 3;
  o["mobile"] = true;
  return o;
}

json::object AndroidMetrics(std::int32_t w, std::int32_t h) {
  json::object o;
  o["width"] = w;
  o["height"] = h;
  o["screenWidth"] = w;
  o["screenHeight"] = h;
  o["deviceScaleFactor"] = 2;
  o["mobile"] = true;
  o["screenOrientation"] = Portrait();
  return o;
}

json::object Touch() { return json::object{{"enabled", true}, {"configuration", "mobile"}}; }

DevToolsCall Call(const char* method, const json::object& params) {
  return DevToolsCall{method, json::serialize(params)};
}

}  // namespace

std::vector<DevToolsCall> EmulationCalls(std::int32_t kind, const std::string& ua, std::int32_t width,
                                         std::int32_t height) {
  std::vector<DevToolsCall> calls{{"Network.enable", "{}"}};
  switch (kind) {
    case 0:
      calls.push_back(Call("Emulation.setUserAgentOverride", WindowsObject(ua, true)));
      break;
    case 1:
      calls.push_back(Call("Emulation.setUserAgentOverride", WindowsObject(ua, false)));
      break;
    case 2:
      calls.push_back(Call("Network.setUserAgentOverride", PlainUa(ua, "MacIntel")));
      calls.push_back(Call("Emulation.setDeviceMetricsOverride", DesktopMetrics(false)));
      break;
    case 3:
      calls.push_back(Call("Network.setUserAgentOverride", PlainUa(ua, "iPhone")));
      calls.push_back(Call("Emulation.setDeviceMetricsOverride", DesktopMetrics(true)));
      calls.push_back(Call("Emulation.setTouchEmulationEnabled", Touch()));
      break;
    case 4:
      calls.push_back(Call("Emulation.setUserAgentOverride", AndroidObject(ua)));
      calls.push_back(Call("Emulation.setTouchEmulationEnabled", Touch()));
      calls.push_back(Call("Emulation.setDeviceMetricsOverride", AndroidMetrics(width, height)));
      break;
    case 5:
      calls.push_back(Call("Emulation.setUserAgentOverride", PlainUa(ua, "iPhone")));
      calls.push_back(Call("Emulation.setDeviceMetricsOverride", IphoneMetrics(width, height)));
      calls.push_back(Call("Emulation.setTouchEmulationEnabled", Touch()));
      break;
    default:
      break;
  }
  return calls;
}

std::string JsStringEscape(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() + 8);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\'': out += "\\'"; continue;
      case '`': out += "\\`"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '$':  // "${" would open code inside a template literal
      case '<':  // "</script>" where the text ends up inside markup
      case '>':
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      continue;
    }
    // U+2028 and U+2029 end a line in older engines' string literals.
    if (c == 0xE2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(value[i + 2]) == 0xA8 || static_cast<unsigned char>(value[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(value[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string FingerprintSeed(const EdgeControlModel& profile, std::int32_t index) {
  if (!profile.Zsjzw().empty()) return profile.Zsjzw();
  return Decimal(static_cast<std::int64_t>(index) + 1);
}

std::vector<Placeholder> FingerprintPlaceholders(const EdgeControlModel& profile, const std::string& seed) {
  const std::int32_t kind = PlatformKind(profile);
  const bool mac = kind == 2 || kind == 3;
  const bool all = profile.Issjzw();
  auto only = [](bool when, std::string value) -> std::optional<std::string> {
    if (!when) return std::nullopt;
    return value;
  };
  const auto& sq = profile.Sq();
  return {
      {"mynameIsmacSafari", TrueFalse(kind == 3 || kind == 5)},
      {"mynameIsuserAgent", TrueFalse(mac)},
      {"mynameIsmacuserAgent", only(mac, profile.Ua())},
      {"mynameIsLang", TrueFalse(profile.IsLang())},
      {"mynameIsLan1", only(profile.IsLang(), NameOf(profile.Yy()))},
      {"mynameIsTimeZone", TrueFalse(profile.IsTimeZone())},
      {"mynameIsTimeZonlocale", only(profile.IsTimeZone(), sq ? sq->Name2().str() : std::string())},
      {"mynameIsTimeZonzone", only(profile.IsTimeZone(), sq ? sq->Name().str() : std::string())},
      {"mynameIsTimeoffset", only(profile.IsTimeZone(), sq ? sq->Index2().str() : std::string())},
      {"mynameIsWebrtc", TrueFalse(profile.IsWebrtc() || all)},
      {"mynameIsGpu", TrueFalse(profile.IsGpu())},
      {"mynameIsGpInfo", TrueFalse(profile.IsGpuInfo() || all)},
      {"mynameIsFont", TrueFalse(profile.IsFont() || all)},
      {"mynameIsAudio", TrueFalse(profile.IsAudio() || all)},
      {"mynameIsClientRects", TrueFalse(profile.IsClientRects() || all)},
      {"mynamee1", seed},
  };
}

std::string FillPlaceholders(const std::string& script, const std::vector<Placeholder>& placeholders) {
  std::string out;
  out.reserve(script.size() + 256);
  std::size_t pos = 0;
  while (pos < script.size()) {
    // The placeholder that starts first; on a tie the one filled first in the order.
    std::size_t best_at = std::string::npos;
    const Placeholder* best = nullptr;
    for (const auto& p : placeholders) {
      if (!p.value || p.name.empty()) continue;
      const std::size_t at = script.find(p.name, pos);
      if (at < best_at) {
        best_at = at;
        best = &p;
      }
    }
    if (!best) break;
    out.append(script, pos, best_at - pos);
    out += JsStringEscape(*best->value);
    pos = best_at + best->name.size();
  }
  if (pos < script.size()) out.append(script, pos, std::string::npos);
  return out;
}

PageScriptChoice ChoosePageScript(const EdgeControlModel& profile, const StartScripts& scripts,
                                  const StartFacts& facts) {
  if (profile.IsAi() || profile.IsAifh()) {
    std::string text = Tool::ReplaceAll(scripts.page_helper, "ISZTLTS", TrueFalse(profile.IsAi()));
    text = Tool::ReplaceAll(text, "ISZTFHS", TrueFalse(profile.IsAifh()));
    text = Tool::ReplaceAll(text, "vrelk_INDEX", Decimal(static_cast<std::int64_t>(facts.index) + 1));
    return {PageScriptKind::PageHelper, text + scripts.script_set};
  }
  if (!profile.Xxjc()) return {};
  const std::string& url = profile.Url();
  if (!profile.Xxjcid().empty()) {
    return {PageScriptKind::PageMonitor,
            FillPlaceholders(scripts.page_monitor, {{"myname1", profile.Xxjcid()}})};
  }
  if (!facts.market_domain.empty() && url.find(facts.market_domain) != std::string::npos) {
    std::string text = Tool::ReplaceAll(scripts.ws_hook, "myname1", "false");
    return {PageScriptKind::WsHook, Tool::ReplaceAll(text, "mynamefh1", "false")};
  }
  if (!facts.backoffice_domain.empty() && url.find(facts.backoffice_domain) != std::string::npos) {
    return {PageScriptKind::XhrHook, scripts.xhr_hook};
  }
  return {PageScriptKind::PageMonitor, Tool::ReplaceAll(scripts.page_monitor, "myname1", "")};
}

StartPlan MakeStartPlan(const EdgeControlModel& profile, const StartScripts& scripts, const StartFacts& facts) {
  StartPlan plan;
  if (profile.IsGpu()) plan.arguments += " --disable-gpu";
  if (profile.IsWh()) {
    plan.arguments += " --incognito";
    plan.in_private = true;
  }
  // Developer tools opened for every tab need a screen to show them on.
  if (profile.IsDev() && facts.has_display) plan.arguments += " --auto-open-devtools-for-tabs";
  if (profile.IsLang()) {
    plan.language = NameOf(profile.Yy());
    plan.arguments += " " + ArgumentWord("--lang=" + plan.language);
  }
  if (profile.Dl()) {
    const std::string scheme = Tool::ToLowerUtf8(NameOf(profile.DlT()));
    const std::string text = Tool::NormalizeProxyText(profile.Dlid());
    if (Tool::Split(text, '|').size() < 4) {
      // Nothing listens there: the browser reaches no site rather than going direct.
      plan.arguments += " " + ArgumentWord("--proxy-server=" + scheme + "://127.1.1.1:9334");
    } else {
      const std::string port = ForwarderPort(facts.index);
      plan.forwarder = ForwarderPlan{text, scheme, port};
      plan.forwarder_debug_line = "代理" + port;
      plan.arguments += " " + ArgumentWord("--proxy-server=" + scheme + "://127.0.0.1:" + port);
    }
  }
  if (profile.IsUa()) plan.user_agent = profile.Ua();
  const std::int32_t kind = PlatformKind(profile);
  if (profile.Issjzw()) {
    const std::string ua = profile.Ua().empty() ? facts.default_user_agent : profile.Ua().str();
    plan.devtools_calls = EmulationCalls(kind, ua, profile.Cwidth(), profile.Cheight());
  }
  plan.load_profile_extensions = profile.Cj();
  if (profile.Fy()) plan.document_scripts.push_back(scripts.extra);
  if (profile.Issjzw()) {
    if (profile.IsLang()) plan.ua_extension = UaExtensionPlan{NameOf(profile.Yy()), kind};
    plan.seed = FingerprintSeed(profile, facts.index);
    plan.store_seed = profile.Zsjzw().empty();
    plan.worker_script = plan.document_scripts.size();
    plan.document_scripts.push_back(
        FillPlaceholders(scripts.fingerprint, FingerprintPlaceholders(profile, plan.seed)));
  }
  auto page = ChoosePageScript(profile, scripts, facts);
  plan.page_script = page.kind;
  plan.url = profile.Url();
  if (page.kind != PageScriptKind::None) {
    plan.document_scripts.push_back(std::move(page.text));
    if (auto origin = OriginOf(plan.url); !origin.empty()) plan.local_network_origins.push_back(origin);
  }
  plan.handle_new_windows = !profile.IsT();
  return plan;
}

}  // namespace ZorvWeb::browser
