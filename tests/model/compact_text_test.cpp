#include "model/compact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/dlist_hstring.h"
#include "model/edge_control_model.h"

namespace ZorvWeb {
namespace {

// Lengths around the inline limit, multi-byte text and a NUL inside: each must read back whole,
// terminated, and equal to the std::string it came from.
TEST(CompactText, KeepsEveryTextWholeOnBothSidesOfTheInlineLimit) {
  const std::vector<std::string> texts{"",
                                       "a",
                                       "HTTP",
                                       "123456",
                                       "1234567",
                                       "正常",
                                       "回复脚本7",
                                       std::string("a\0b", 3),
                                       std::string(5000, 'x')};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.size());
    CompactText compact(text);
    EXPECT_EQ(compact.size(), text.size());
    EXPECT_EQ(compact.empty(), text.empty());
    EXPECT_EQ(compact.view(), text);
    EXPECT_EQ(std::string(compact), text);
    EXPECT_EQ(compact.c_str()[text.size()], '\0');
    EXPECT_TRUE(compact == text);
    EXPECT_TRUE(text == compact);
    EXPECT_FALSE(compact == text + "!");
  }
}

TEST(CompactText, CopiesAndMovesLeaveBothSidesSound) {
  for (const std::string text : {"short", "a text well over the inline limit"}) {
    SCOPED_TRACE(text);
    CompactText original(text);
    CompactText copy(original);
    EXPECT_EQ(copy, original);
    EXPECT_NE(copy.data(), original.data());  // its own bytes, not a shared pointer

    CompactText moved(std::move(copy));
    EXPECT_EQ(moved, text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty

    CompactText target("something else entirely, long enough for a block");
    target = original;
    EXPECT_EQ(target, text);
    target = std::move(moved);
    EXPECT_EQ(target, text);
    auto& self = target;
    target = self;
    EXPECT_EQ(target, text);
    target = "";
    EXPECT_TRUE(target.empty());
    EXPECT_EQ(original, text);
  }
}

TEST(CompactText, ReadsLikeAStringWhereTheProgramUsesOne) {
  CompactText text("socks5://host");
  EXPECT_EQ(text.find("://"), 6u);
  EXPECT_TRUE(text.starts_with("socks5"));
  EXPECT_EQ(text.substr(9), "host");
  EXPECT_EQ(text + "/x", "socks5://host/x");
  EXPECT_EQ("at " + text, "at socks5://host");
  const std::string& bound = text;  // a copy that lives as long as the reference
  EXPECT_EQ(bound, "socks5://host");
}

// The model's texts are compact, and their setters keep their rule: store and raise only on a change.
TEST(CompactText, ModelTextsStillRaiseOnlyWhenTheyChange) {
  static_assert(sizeof(CompactText) < sizeof(std::string));
  EdgeControlModel profile;
  std::vector<std::string> raised;
  auto connection = profile.OnPropertyChanged([&](const std::string& name) { raised.push_back(name); });
  profile.Ua("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
  profile.Ua(std::string("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
  profile.Zsjzw("8");
  profile.Zsjzw("8");
  profile.Zsjzw("");
  EXPECT_EQ(raised, (std::vector<std::string>{"Ua", "Zsjzw", "Zsjzw"}));
  EXPECT_EQ(profile.Ua(), "Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
  EXPECT_TRUE(profile.Zsjzw().empty());

  auto entry = DlistHstring::Make("Asia/Shanghai", 8, "zh-CN", "12");
  EXPECT_EQ(entry->Name(), "Asia/Shanghai");
  EXPECT_EQ(entry->Name2(), "zh-CN");
  EXPECT_EQ(entry->Index2(), "12");
}

}  // namespace
}  // namespace ZorvWeb
