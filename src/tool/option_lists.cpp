// The fixed option lists a profile chooses from, the default user agents, and the random
// user-agent generator.

#include "tool/tool.h"

namespace ZorvWeb {
namespace {

const char* const kDefaultUserAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/142.0.0.0 "
    "Safari/537.36 Edg/142.0.0.0",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/141.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_6_1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/138.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_6_1) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 "
    "Safari/605.1.15",
    "Mozilla/5.0 (Linux; Android 13; SM-G981B) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/141.0.0.0 Mobile "
    "Safari/537.36",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 18_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.5 Mobile/15E148 Safari/604.1",
};

VectorPtr<DlistHstring> Options(const std::string& literal) {
  auto list = MakeVector<DlistHstring>();
  const auto parts = Tool::Split(literal, '|');
  for (std::size_t i = 0; i < parts.size(); ++i) list->Append(DlistHstring::Make(parts[i], static_cast<int>(i)));
  return list;
}

struct Device {
  const char* model;
  int low, high;
};
const Device kDevices[] = {{"SM-G981B", 11, 13},      {"SM-G991B", 12, 14}, {"SM-S901B", 13, 14},
                           {"Pixel 5", 11, 13},       {"Pixel 6", 12, 14},  {"Pixel 7", 13, 14},
                           {"Redmi Note 11", 11, 13}, {"Redmi Note 12", 12, 14}, {"Mi 11", 11, 13}};
const char* const kMacVersions[] = {"13_5", "13_5_1", "13_6", "13_6_1"};

}  // namespace

void Tool::InitOptionLists() {
  UaList.assign(std::begin(kDefaultUserAgents), std::end(kDefaultUserAgents));
  auto& m = *mdWiewMode;
  m.PTItems(Options("Edge(WIN)|Chrome(WIN)|MAC(Chrome)|MAC(Safari)|Android|IPHONE"));

  const auto offsets = Split("60|600|480|480|480|120|120|120|540|11", '|');
  const auto languages = Split("en|en-AU|zh-CN|zh-CN|zh-TW|de|fr-FR|fr|ja-JP|en-GB", '|');
  const auto zones = Split(
      "America/New_York|Australia/Sydney|Asia/Shanghai|Asia/Chongqing|Asia/Taipei|Europe/Berlin|Europe/Paris|"
      "Europe/Paris|Asia/Tokyo|Europe/London",
      '|');
  auto zone_list = MakeVector<DlistHstring>();
  for (std::size_t i = 0; i < 10; ++i) {
    zone_list->Append(DlistHstring::Make(zones[i], static_cast<int>(i), languages[i], offsets[i]));
  }
  m.SQItems(zone_list);
  m.YYItems(Options("en|en-AU|zh-CN|zh-TW|de|fr-FR|fr|ja-JP|en-GB"));
  m.ZTItems(Options("Microsoft YaHei|Arial|Times New Roman|Arial|Microsoft YaHei|MS PGothic / Meiryo"));
  ProxyTypes = Options("HTTP|SOCKS5");
}

std::string Tool::RandomUa(std::int32_t kind) {
  const std::string windows = RandomInt(0, 1) == 0 ? "Windows NT 10.0" : "Windows NT 11.0";
  auto major = [] { return std::to_string(RandomInt(120, 142)); };
  auto mac = [] { return std::string(kMacVersions[RandomInt(0, 3)]); };
  switch (kind) {
    case 0: {
      const std::string v = major();
      return "Mozilla/5.0 (" + windows + "; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" + v +
             ".0.0.0 Safari/537.36 Edg/" + v + ".0.0.0";
    }
    case 1:
      return "Mozilla/5.0 (" + windows + "; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" + major() +
             ".0.0.0 Safari/537.36";
    case 2: {
      const std::string v = major();
      return "Mozilla/5.0 (Macintosh; Intel Mac OS X " + mac() + ") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" +
             v + ".0.0.0 Safari/537.36";
    }
    case 3: {
      const std::string m = mac();
      return "Mozilla/5.0 (Macintosh; Intel Mac OS X " + m +
             ") AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17." + std::to_string(RandomInt(0, 6)) +
             " Safari/605.1.15";
    }
    case 4: {
      const int android = RandomInt(11, 14);
      const std::string v = major();
      const Device* device = nullptr;
      while (!device) {
        const Device& d = kDevices[RandomInt(0, 8)];
        if (android >= d.low && android <= d.high) device = &d;
      }
      return "Mozilla/5.0 (Linux; Android " + std::to_string(android) + "; " + device->model +
             ") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" + v + ".0.0.0 Mobile Safari/537.36";
    }
    case 5: {
      const std::string r = std::to_string(RandomInt(12, 17));
      const std::string n = std::to_string(RandomInt(0, 6));
      const std::string s = std::to_string(RandomInt(0, 6));
      return "Mozilla/5.0 (iPhone; CPU iPhone OS " + r + "_" + n +
             " like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17." + s +
             " Mobile/15E148 Safari/605.1.15";
    }
    default:
      return {};
  }
}

}  // namespace ZorvWeb
