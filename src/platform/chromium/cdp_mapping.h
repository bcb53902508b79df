#pragma once
// Pure translations between the web-view interface and the DevTools protocol.

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cookie.h"
#include "platform/web_view.h"

namespace ZorvWeb::platform::chromium {

// JSON text as the page's own JSON.stringify writes it: numbers in JavaScript's form
// ("1.5", "1e+21"), no blanks.
std::string SerializeLikeJavaScript(const boost::json::value& value);
// JavaScript's text of a number (Number.prototype.toString); "null" when not finite.
std::string JavaScriptNumber(double value);

// The JSON text of a Runtime.evaluate answer (returnByValue): "null" for an exception,
// undefined, or a value that JSON cannot hold.
std::string MapEvaluateResult(const boost::json::object& answer);

// A Storage.setCookies entry. A domain with a leading dot makes a domain cookie; any other
// domain a cookie for that host only (given as an address, as the protocol wants).
boost::json::object CookieToCdp(const Cookie& cookie);
Cookie CookieFromCdp(const boost::json::object& cdp);

// The Storage.clearDataForOrigin storage types for BrowsingDataKinds bits, comma-separated;
// empty when none of the kinds lives in per-origin storage.
std::string StorageTypesFor(std::uint32_t kinds);
bool KindsClearCookies(std::uint32_t kinds);
bool KindsClearDiskCache(std::uint32_t kinds);

// What Page.windowOpen's `windowFeatures` say of the new window: a pop-up (the browser lists
// menubar, toolbar, status, scrollbars and resizable for a tab), whether it keeps its opener
// (the browser adds noopener for links and forms that drop it) and the size asked for.
void ReadWindowFeatures(const boost::json::array& features, NewWindowRequestedArgs& args);

// "scheme://host[:port]" of an http(s) address; empty for anything else.
std::string OriginOf(std::string_view url);

// The window.chrome.webview shim: postMessage over the binding `binding` (then removed from
// the page), and `dispatch` to deliver host messages as `message` events.
std::string WebViewShimScript(const std::string& binding, const std::string& dispatch);

std::string DataUrlForHtml(std::string_view html);
std::vector<std::uint8_t> DecodeBase64(std::string_view text);

}  // namespace ZorvWeb::platform::chromium
