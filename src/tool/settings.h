#pragma once
// Values fixed when the program is built live in settings.json beside the executable, with
// the defaults below compiled in. ZORV_<KEY> in the environment overrides a key (for tests).
// An empty value means "off": no product site means no update check.

#include <map>
#include <string>

namespace ZorvWeb {

// The keys.
inline constexpr const char* kSettingProductSite = "product_site";          // update manifest, help page
inline constexpr const char* kSettingDefaultUrl1 = "default_url_1";         // first default profile
inline constexpr const char* kSettingDefaultUrl2 = "default_url_2";         // second default profile
inline constexpr const char* kSettingMarketDomain = "market_domain";        // the marketplace's domain
inline constexpr const char* kSettingBackofficeDomain = "backoffice_domain";  // the chat back office
inline constexpr const char* kSettingChatIdSuffix = "chat_id_suffix";       // appended to chat ids
inline constexpr const char* kSettingChromium = "chromium";                 // browser executable
inline constexpr const char* kSettingChromiumArgs = "chromium_args";        // extra browser arguments
inline constexpr const char* kSettingAiWindowUrl = "ai_window_url";         // the AI window's page

class Settings {
 public:
  // Compiled-in defaults only.
  Settings();
  // Defaults, then settings.json in `app_dir` (string members only; others are ignored),
  // then the environment.
  static Settings Load(const std::string& app_dir);

  const std::string& Get(const std::string& key) const;
  void Set(const std::string& key, std::string value) { values_[key] = std::move(value); }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace ZorvWeb
