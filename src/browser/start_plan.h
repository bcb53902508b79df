#pragma once
// The start of a profile's browser as data: what EdgeControl::InitWebView does, decided from
// the profile record and the script texts alone, so every choice can be checked without a
// browser. The executor (edge_control_start.cpp) carries it out on a BrowserEnvironment and
// a WebView.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/edge_control_model.h"

namespace ZorvWeb::browser {

struct DevToolsCall {
  std::string method;
  std::string params_json;
  bool operator==(const DevToolsCall&) const = default;
};

// The script texts a start fills in.
struct StartScripts {
  std::string extra;         // ExtraScript
  std::string fingerprint;   // FingerprintScript
  std::string page_monitor;  // PageMonitorScript
  std::string ws_hook;       // WsHookScript
  std::string page_helper;   // PageHelperScript
  std::string xhr_hook;      // XhrHookScript
  std::string script_set;    // JSall of the profile's script set; empty when it has none
};

struct StartFacts {
  std::int32_t index = 0;
  std::string market_domain;      // selects the chat hook when it is in the Url
  std::string backoffice_domain;  // selects the back-office hook
  bool has_display = false;       // developer tools can only open with a display
  // The browser's own desktop user agent (the launch's): the emulation calls name it for a
  // profile whose Ua is empty, since the browser refuses an empty one beside client hints.
  std::string default_user_agent;
};

enum class PageScriptKind { None, PageHelper, PageMonitor, WsHook, XhrHook };

struct ForwarderPlan {
  std::string proxy_text;  // the four-field form
  std::string scheme;      // "http" or "socks5"
  std::string local_port;  // 9400 + index
  bool operator==(const ForwarderPlan&) const = default;
};

// The generated language extension: Tool::WriteUaExtension(index, language, kind).
struct UaExtensionPlan {
  std::string language;
  std::int32_t kind = 0;
  bool operator==(const UaExtensionPlan&) const = default;
};

struct StartPlan {
  // The browser arguments, each with its leading blank, in their fixed order.
  std::string arguments;
  bool in_private = false;  // " --incognito": a browsing context of its own
  // The profile's language for the browser's LANGUAGE/LANG and accept-language; empty: the
  // machine's.
  std::string language;
  std::optional<ForwarderPlan> forwarder;
  std::string forwarder_debug_line;  // "代理" + port when a forwarder starts
  // Set when IsUa is on.
  std::optional<std::string> user_agent;
  // Awaited in order after the page exists.
  std::vector<DevToolsCall> devtools_calls;
  bool load_profile_extensions = false;  // Cj
  std::optional<UaExtensionPlan> ua_extension;
  // Document-created scripts, in order: the extra script, the filled fingerprint script, the
  // page script.
  std::vector<std::string> document_scripts;
  // The position of the fingerprint script in document_scripts: it also runs in workers,
  // which see the same device.
  std::optional<std::size_t> worker_script;
  PageScriptKind page_script = PageScriptKind::None;
  // The fingerprint seed the script received; `store_seed` when the profile had none and it
  // must be stored.
  std::string seed;
  bool store_seed = false;
  std::string url;
  // Origins whose pages may reach this machine's local services (the AI reply service): the
  // profile's own page when a page script runs there.
  std::vector<std::string> local_network_origins;
  bool handle_new_windows = true;  // IsT off: new windows open in the same page
};

// `value` as one word of the browser's argument text, which is split as a shell splits
// words: as it is when it holds only letters, digits and "-_.:/=@", single-quoted otherwise, so
// a value from the data file can never add an argument of its own.
std::string ArgumentWord(const std::string& value);

// The decimal text of a number, whatever the locale.
std::string Decimal(std::int64_t value);

// The local forwarder's port of the profile at `index`: 9400 + index.
std::string ForwarderPort(std::int32_t index);

// The JSON parameters of the emulation calls, with `ua` escaped as JSON requires.
std::vector<DevToolsCall> EmulationCalls(std::int32_t kind, const std::string& ua, std::int32_t width,
                                         std::int32_t height);

// The text of a value for inside a JavaScript string literal (either quote or a template
// literal): quotes, backslashes, line ends, "$", "<" and control characters escaped, so the
// value can neither end the literal nor become code.
std::string JsStringEscape(const std::string& value);

// The placeholders of the fingerprint script and their values, in the order they are filled.
// A placeholder whose value is nullopt stays in the text.
struct Placeholder {
  std::string name;
  std::optional<std::string> value;
};
std::vector<Placeholder> FingerprintPlaceholders(const EdgeControlModel& profile, const std::string& seed);

// Replaces every placeholder in one pass, left to right; a value put in is never searched
// again, so a value holding another placeholder's name stays as it is. Values are JS-escaped.
std::string FillPlaceholders(const std::string& script, const std::vector<Placeholder>& placeholders);

// The seed the fingerprint script gets: Zsjzw, or index + 1 when it is empty.
std::string FingerprintSeed(const EdgeControlModel& profile, std::int32_t index);

// At most one page script: its kind and filled text.
struct PageScriptChoice {
  PageScriptKind kind = PageScriptKind::None;
  std::string text;
};
PageScriptChoice ChoosePageScript(const EdgeControlModel& profile, const StartScripts& scripts,
                                  const StartFacts& facts);

// "scheme://host[:port]" of an http(s) address; empty for anything else.
std::string OriginOf(const std::string& url);

StartPlan MakeStartPlan(const EdgeControlModel& profile, const StartScripts& scripts, const StartFacts& facts);

}  // namespace ZorvWeb::browser
