// The generated extension "mys": a service worker that sets the request headers of a
// profile's platform kind and its Accept-Language on every page and request.

#include <sys/stat.h>

#include <boost/json.hpp>

#include "tool/file_store.h"
#include "tool/tool.h"

namespace ZorvWeb {
namespace {

constexpr const char* kManifest = R"({
  "manifest_version": 3,
  "name": "UA + Language Spoofer",
  "version": "1.0",
  "description": "Modify User-Agent and Accept-Language headers dynamically",
  "permissions": ["declarativeNetRequest", "declarativeNetRequestWithHostAccess", "storage"],
  "host_permissions": ["<all_urls>"],
  "background": { "service_worker": "background.js" },
  "action": { "default_title": "UA Spoofer" }
}
)";

constexpr const char* kBackgroundTemplate = R"(async function generateRules() {
  const acceptLanguage = "acceptLanguagelang,en";
  const rule = {
    id: 1,
    priority: 1,
    action: { type: "modifyHeaders", requestHeaders: modifyHeaderspt },
    condition: { resourceTypes: ["main_frame", "sub_frame", "xmlhttprequest"], excludedInitiatorDomains: [] }
  };
  await chrome.declarativeNetRequest.updateSessionRules({ removeRuleIds: [1], addRules: [rule] });
}
chrome.runtime.onInstalled.addListener(generateRules);
chrome.runtime.onStartup.addListener(generateRules);
)";

struct Header {
  const char* name;
  std::string value;  // empty: the acceptLanguage constant
};

std::string Brands(std::initializer_list<std::pair<const char*, const char*>> brands) {
  std::string out;
  for (const auto& [brand, version] : brands) {
    if (!out.empty()) out += ", ";
    out += std::string("\"") + brand + "\";v=\"" + version + "\"";
  }
  return out;
}

std::vector<Header> HeadersFor(int kind) {
  const Header lang{"Accept-Language", ""};
  switch (kind) {
    case 0:
      return {lang};
    case 1:
      return {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/138.0.0.0 Safari/537.36"},
              lang,
              {"Sec-Ch-Ua", Brands({{"Not)A;Brand", "8"}, {"Chromium", "138"}, {"Google Chrome", "138"}})},
              {"Sec-Ch-Ua-Full-Version", "138.0.0.0"},
              {"Sec-Ch-Ua-Full-Version-List",
               Brands({{"Not)A;Brand", "8.0.0.0"}, {"Chromium", "138.0.0.0"}, {"Google Chrome", "138.0.0.0"}})},
              {"Sec-Ch-Ua-Platform", "Windows"}};
    case 2:
      return {{"User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 15_3_2) AppleWebKit/537.36 (KHTML, like "
                             "Gecko) Chrome/138.0.0.0 Safari/537.36"},
              lang,
              {"Sec-Ch-Ua", Brands({{"Chromium", "138"}, {"Not:A-Brand", "138"}})},
              {"Sec-Ch-Ua-Full-Version", "138.0.0.0"},
              {"Sec-Ch-Ua-Full-Version-List", Brands({{"Chromium", "138.0.0.0"}, {"Not:A-Brand", "138.0.0.0"}})},
              {"Sec-Ch-Ua-Platform", "macOS"},
              {"Sec-Ch-Ua-Platform-Version", "15.3.2"}};
    case 3:
      return {{"User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 15_3_2) AppleWebKit/605.1.15 (KHTML, like "
                             "Gecko) Version/17.4 Safari/605.1.15"},
              lang,
              {"Sec-Ch-Ua", Brands({{"Safari", "17"}, {"Not=A?Brand", "17"}})},
              {"Sec-Ch-Ua-Full-Version", "17.4"},
              {"Sec-Ch-Ua-Full-Version-List", Brands({{"Safari", "17.4"}, {"Not=A?Brand", "17.4"}})},
              {"Sec-Ch-Ua-Mobile", "?0"},
              {"Sec-Ch-Ua-Platform", "macOS"},
              {"Sec-Ch-Ua-Platform-Version", "15.3.2"}};
    case 4:
      return {{"User-Agent", "Mozilla/5.0 (Linux; Android 15; Pixel 9 Pro) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/138.0.0.0 Mobile Safari/537.36"},
              lang,
              {"Sec-Ch-Ua", Brands({{"Chromium", "138"}, {"Google Chrome", "138"}, {"Not:A-Brand", "138"}})},
              {"Sec-Ch-Ua-Mobile", "?1"},
              {"Sec-Ch-Ua-Platform", "Android"},
              {"Sec-Ch-Ua-Full-Version", "138.0.0.0"},
              {"Sec-Ch-Ua-Full-Version-List",
               Brands({{"Chromium", "138.0.0.0"}, {"Google Chrome", "138.0.0.0"}, {"Not:A-Brand", "138.0.0.0"}})},
              {"Sec-Ch-Ua-Model", "Pixel 9 Pro"}};
    case 5:
      return {{"User-Agent", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
                             "like Gecko) Version/17.4 Mobile/15E148 Safari/604.1"},
              lang,
              {"Sec-Ch-Ua", "\"\""},
              {"Sec-Ch-Ua-Mobile", "?1"},
              {"Sec-Ch-Ua-Platform", "iOS"}};
    default:
      return {};
  }
}

std::string HeaderListText(const std::vector<Header>& headers) {
  std::string out = "[";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const auto& h = headers[i];
    out += i ? ",\n      " : "\n      ";
    out += "{ header: " + boost::json::serialize(boost::json::string(h.name)) + ", operation: \"set\", value: ";
    out += h.value.empty() ? std::string("acceptLanguage") : boost::json::serialize(boost::json::string(h.value));
    out += " }";
  }
  return out + "\n    ]";
}

}  // namespace

std::string Tool::WriteUaExtension(std::int32_t index, const std::string& language, std::int32_t kind) {
  const std::string folder = GetExtensionDir(index) + "/mys";
  // The folder and its parents exist now; only the last level can be missing.
  ::mkdir(folder.c_str(), 0700);
  std::string background;
  if (kind >= 0 && kind <= 5) {
    background = ReplaceAll(kBackgroundTemplate, "modifyHeaderspt", HeaderListText(HeadersFor(kind)));
    // The language goes inside a string literal: escape it as one.
    const std::string quoted = boost::json::serialize(boost::json::string(language));
    background = ReplaceAll(background, "acceptLanguagelang", quoted.substr(1, quoted.size() - 2));
  }
  WriteFileText(folder + "/background.js", MakeValidUtf8(std::move(background)));
  WriteFileText(folder + "/manifest.json", kManifest);
  return folder;
}

}  // namespace ZorvWeb
