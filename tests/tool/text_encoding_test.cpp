#include "tool/text_encoding.h"

#include <gtest/gtest.h>

#include <map>

#include "tool/tool.h"

using namespace ZorvWeb;

TEST(TextEncoding, Utf16ToUtf8) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"导入失败！", "导入失败！"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},                 // a surrogate pair
      {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},  // lone high surrogate
      {std::u16string{char16_t(0xDE00), u'x'}, "\xEF\xBF\xBDx"},  // lone low surrogate
      {std::u16string{u'a', char16_t(0xD83D), u'b'}, "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tool::ToUtf8(c.in), c.out);
}

TEST(TextEncoding, Utf8ToUtf16ReplacesBrokenSequences) {
  EXPECT_EQ(Utf8ToUtf16("没有脚本"), u"没有脚本");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), u"\uFFFD\uFFFD");        // cut short
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");        // overlong
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  EXPECT_EQ(Utf16Length("a\xF0\x9F\x98\x80中"), 4u);
}

TEST(TextEncoding, OrdersByUtf16CodeUnitsNotCodePoints) {
  // By code point U+FF61 comes first; by UTF-16 code units the emoji's first unit, 0xD83D, does.
  const std::string halfwidth = "\xEF\xBD\xA1", emoji = "\xF0\x9F\x98\x80";
  EXPECT_LT(CompareUtf16(emoji, halfwidth), 0);
  EXPECT_GT(std::string_view(emoji).compare(halfwidth), 0);  // UTF-8 bytes disagree
  std::map<std::string, int, Utf16Less> m{{halfwidth, 1}, {emoji, 2}, {"b", 3}, {"a", 4}};
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", emoji, halfwidth}));
}

TEST(TextEncoding, DecodeTextFileFollowsTheByteOrderMark) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xEF\xBB\xBFwith mark", "with mark"},
      {std::string("\xFF\xFE" "a\0\x2D\x4E", 6), "a中"},   // UTF-16 LE
      {std::string("\xFE\xFF\0a\x4E\x2D", 6), "a中"},      // UTF-16 BE
      {"\xEF\xBB", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // not a whole mark, and no UTF-8
      {"\xB4\xED|\xEF\xBB\xBF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBB\xBF\xEF\xBF\xBD"},  // GBK bytes without a mark
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeTextFile(c.bytes), c.text);
}

TEST(TextEncoding, MakeValidUtf8ReplacesAsTheUtf16ConversionDoes) {
  const std::string cases[] = {
      "",
      "plain ascii",
      "导入失败！\xF0\x9F\x98\x80",
      "\xEF\xBF\xBD",                       // U+FFFD itself is valid
      "\xD3\xC3\xBB\xA7",                   // "用户" in GBK
      "a\xFF" "b\xFE",
      "\xE4\xB8",                            // cut short at the end
      "\xE4\xB8" "x",                        // cut short before ASCII
      "\xC0\xAF\xC1\xBF",                   // overlong
      "\xED\xA0\x80\xED\xBF\xBF",           // encoded surrogates
      "\xF4\x90\x80\x80",                   // past U+10FFFF
      "\xF8\x88\x80\x80\x80",               // five-byte form
      "\x80\xBF",                            // lone continuation bytes
      std::string("nul\0\xFF", 5),
  };
  for (const auto& c : cases) {
    const std::string fixed = MakeValidUtf8(c);
    EXPECT_TRUE(IsValidUtf8(fixed)) << c;
    EXPECT_EQ(fixed, Utf16ToUtf8(Utf8ToUtf16(c))) << c;
    EXPECT_EQ(IsValidUtf8(c), fixed == c) << c;
    EXPECT_EQ(MakeValidUtf8(fixed), fixed);
  }
  EXPECT_EQ(MakeValidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(MakeValidUtf8("\xE4\xB8" "x"), "\xEF\xBF\xBD\xEF\xBF\xBDx");
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));
  EXPECT_TRUE(IsValidUtf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
}

TEST(TextEncoding, ValidityIsCheckedAtEveryPlaceOfALongText) {
  // Long ASCII runs are stepped over a word at a time; a bad or good sequence anywhere counts.
  for (std::size_t at = 0; at < 20; ++at) {
    std::string s(20, 'a');
    EXPECT_TRUE(IsValidUtf8(s));
    s[at] = '\xFF';
    EXPECT_FALSE(IsValidUtf8(s)) << at;
    s.replace(at, 1, "\xC3\xA9");  // é
    EXPECT_TRUE(IsValidUtf8(s)) << at;
    s.replace(at, 2, "\xE5\xBA");  // the first two bytes of a three-byte sequence
    EXPECT_FALSE(IsValidUtf8(s)) << at;
    EXPECT_EQ(MakeValidUtf8(s), std::string(at, 'a') + "\xEF\xBF\xBD\xEF\xBF\xBD" + std::string(19 - at, 'a')) << at;
  }
}
