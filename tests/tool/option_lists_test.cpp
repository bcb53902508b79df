#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tool/tool.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using ZorvWeb::testing::ToolTest;

namespace {
std::vector<std::string> Names(const VectorPtr<DlistHstring>& list) {
  std::vector<std::string> out;
  for (const auto& d : *list) out.push_back(d->Name());
  return out;
}
}  // namespace

TEST_F(ToolTest, OptionListsHoldEveryRowInOrder) {
  mytool.InitOptionLists();
  auto& m = *mytool.mdWiewMode;
  EXPECT_EQ(Names(m.PTItems()), (std::vector<std::string>{"Edge(WIN)", "Chrome(WIN)", "MAC(Chrome)", "MAC(Safari)",
                                                           "Android", "IPHONE"}));
  EXPECT_EQ(Names(m.YYItems()),
            (std::vector<std::string>{"en", "en-AU", "zh-CN", "zh-TW", "de", "fr-FR", "fr", "ja-JP", "en-GB"}));
  EXPECT_EQ(Names(m.ZTItems()), (std::vector<std::string>{"Microsoft YaHei", "Arial", "Times New Roman", "Arial",
                                                           "Microsoft YaHei", "MS PGothic / Meiryo"}));
  EXPECT_EQ(Names(mytool.ProxyTypes), (std::vector<std::string>{"HTTP", "SOCKS5"}));
  struct Zone {
    const char *name, *lang, *offset;
  };
  const Zone zones[] = {{"America/New_York", "en", "60"},   {"Australia/Sydney", "en-AU", "600"},
                        {"Asia/Shanghai", "zh-CN", "480"},  {"Asia/Chongqing", "zh-CN", "480"},
                        {"Asia/Taipei", "zh-TW", "480"},    {"Europe/Berlin", "de", "120"},
                        {"Europe/Paris", "fr-FR", "120"},   {"Europe/Paris", "fr", "120"},
                        {"Asia/Tokyo", "ja-JP", "540"},     {"Europe/London", "en-GB", "11"}};
  ASSERT_EQ(m.SQItems()->Size(), std::size(zones));
  for (std::size_t i = 0; i < std::size(zones); ++i) {
    const auto& row = *m.SQItems()->GetAt(i);
    EXPECT_EQ(row.Name(), zones[i].name);
    EXPECT_EQ(row.Name2(), zones[i].lang);
    EXPECT_EQ(row.Index2(), zones[i].offset);
    EXPECT_EQ(row.Index(), static_cast<int>(i));
  }
  for (const auto& list : {m.PTItems(), m.YYItems(), m.ZTItems(), mytool.ProxyTypes}) {
    for (std::size_t i = 0; i < list->Size(); ++i) EXPECT_EQ(list->GetAt(i)->Index(), static_cast<int>(i));
  }
  ASSERT_EQ(mytool.UaList.size(), 6u);
  EXPECT_EQ(mytool.UaList[4],
            "Mozilla/5.0 (Linux; Android 13; SM-G981B) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/141.0.0.0 "
            "Mobile Safari/537.36");
  // A profile's choice lists are these very objects.
  EdgeControlModel p;
  EXPECT_EQ(p.DlTItems(), mytool.ProxyTypes);
  p.Pt(m.PTItems()->GetAt(5));
  EXPECT_EQ(p.Ua(), mytool.UaList[5]);
}

TEST(RandomUa, EachKindFollowsItsPatternAndRanges) {
  const std::regex windows(
      R"(Mozilla/5\.0 \(Windows NT 1[01]\.0; Win64; x64\) AppleWebKit/537\.36 \(KHTML, like Gecko\) )"
      R"(Chrome/(\d+)\.0\.0\.0 Safari/537\.36( Edg/(\d+)\.0\.0\.0)?)");
  const std::regex mac_chrome(
      R"(Mozilla/5\.0 \(Macintosh; Intel Mac OS X (13_5|13_5_1|13_6|13_6_1)\) AppleWebKit/537\.36 )"
      R"(\(KHTML, like Gecko\) Chrome/(\d+)\.0\.0\.0 Safari/537\.36)");
  const std::regex safari(
      R"(Mozilla/5\.0 \(Macintosh; Intel Mac OS X (13_5|13_5_1|13_6|13_6_1)\) AppleWebKit/605\.1\.15 )"
      R"(\(KHTML, like Gecko\) Version/17\.[0-6] Safari/605\.1\.15)");
  const std::regex android(
      R"(Mozilla/5\.0 \(Linux; Android (\d+); ([^)]+)\) AppleWebKit/537\.36 \(KHTML, like Gecko\) )"
      R"(Chrome/(\d+)\.0\.0\.0 Mobile Safari/537\.36)");
  const std::regex iphone(
      R"(Mozilla/5\.0 \(iPhone; CPU iPhone OS (\d+)_[0-6] like Mac OS X\) AppleWebKit/605\.1\.15 )"
      R"(\(KHTML, like Gecko\) Version/17\.[0-6] Mobile/15E148 Safari/605\.1\.15)");
  const std::map<std::string, std::pair<int, int>> devices = {
      {"SM-G981B", {11, 13}}, {"SM-G991B", {12, 14}}, {"SM-S901B", {13, 14}},
      {"Pixel 5", {11, 13}},  {"Pixel 6", {12, 14}},  {"Pixel 7", {13, 14}},
      {"Redmi Note 11", {11, 13}}, {"Redmi Note 12", {12, 14}}, {"Mi 11", {11, 13}}};
  std::set<int> majors, android_versions;
  std::smatch m;
  for (int i = 0; i < 300; ++i) {
    std::string ua = Tool::RandomUa(0);
    ASSERT_TRUE(std::regex_match(ua, m, windows)) << ua;
    ASSERT_TRUE(m[2].matched);
    EXPECT_EQ(m[1], m[3]);  // the same version after Chrome/ and Edg/
    majors.insert(std::stoi(m[1]));
    ua = Tool::RandomUa(1);
    ASSERT_TRUE(std::regex_match(ua, m, windows)) << ua;
    EXPECT_FALSE(m[2].matched);
    ua = Tool::RandomUa(2);
    ASSERT_TRUE(std::regex_match(ua, m, mac_chrome)) << ua;
    EXPECT_TRUE(std::regex_match(Tool::RandomUa(3), safari));
    ua = Tool::RandomUa(4);
    ASSERT_TRUE(std::regex_match(ua, m, android)) << ua;
    const int a = std::stoi(m[1]);
    android_versions.insert(a);
    ASSERT_TRUE(devices.count(m[2])) << ua;
    EXPECT_GE(a, devices.at(m[2]).first) << ua;
    EXPECT_LE(a, devices.at(m[2]).second) << ua;
    ua = Tool::RandomUa(5);
    ASSERT_TRUE(std::regex_match(ua, m, iphone)) << ua;
    EXPECT_GE(std::stoi(m[1]), 12);
    EXPECT_LE(std::stoi(m[1]), 17);
  }
  EXPECT_GE(*majors.begin(), 120);
  EXPECT_LE(*majors.rbegin(), 142);
  EXPECT_EQ(android_versions, (std::set<int>{11, 12, 13, 14}));
  EXPECT_EQ(Tool::RandomUa(6), "");
  EXPECT_EQ(Tool::RandomUa(-1), "");
}
