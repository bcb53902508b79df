#include "tool/settings.h"

#include <boost/json.hpp>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/log.h"

namespace ZorvWeb {
namespace {

std::string EnvName(const std::string& key) {
  std::string name = "ZORV_";
  for (char c : key) name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return name;
}

}  // namespace

Settings::Settings()
    : values_{
          {kSettingProductSite, ""},
          {kSettingDefaultUrl1, "https://www.goofish.com/"},
          {kSettingDefaultUrl2, "https://www.goofish.com/im"},
          {kSettingMarketDomain, "goofish.com"},
          {kSettingBackofficeDomain, ""},
          {kSettingChatIdSuffix, "@goofish"},
          {kSettingChromium, "chromium"},
          {kSettingChromiumArgs, ""},
          {kSettingAiWindowUrl, ""},
      } {}

Settings Settings::Load(const std::string& app_dir) {
  Settings s;
  std::ifstream in(app_dir + "/settings.json", std::ios::binary);
  if (in) {
    std::stringstream buf;
    buf << in.rdbuf();
    boost::system::error_code ec;
    auto doc = boost::json::parse(buf.str(), ec);
    if (ec || !doc.is_object()) {
      platform::LogWarning("settings", "settings.json is not a JSON object; using the defaults");
    } else {
      for (const auto& [k, v] : doc.as_object()) {
        if (v.is_string()) s.values_[std::string(k)] = std::string(v.as_string());
      }
    }
  }
  for (auto& [key, value] : s.values_) {
    if (const char* env = std::getenv(EnvName(key).c_str())) value = env;
  }
  return s;
}

const std::string& Settings::Get(const std::string& key) const {
  static const std::string empty;
  auto it = values_.find(key);
  return it == values_.end() ? empty : it->second;
}

}  // namespace ZorvWeb
