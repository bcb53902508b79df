#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>

#include "tool/tool.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using ZorvWeb::testing::ReadBytes;
using ZorvWeb::testing::ToolTest;
using ZorvWeb::testing::WriteBytes;

TEST(ToolHelpers, RandomIntIncludesBothBounds) {
  EXPECT_EQ(Tool::RandomInt(7, 7), 7);
  EXPECT_EQ(Tool::RandomInt(-3, -3), -3);
  EXPECT_EQ(Tool::RandomInt(INT32_MIN, INT32_MIN), INT32_MIN);
  EXPECT_EQ(Tool::RandomInt(INT32_MAX, INT32_MAX), INT32_MAX);
}

// Tiny ranges, each drawn from 2,000 times: a value of the range is missed with a chance below
// 4 * (3/4)^2000, so every value must show up. Reversed bounds are swapped.
TEST(ToolHelpers, RandomIntDrawsEveryValueOfTheRangeAndNothingElse) {
  struct Case {
    std::int32_t a, b;  // as passed
    std::int32_t lo, hi;
  };
  const Case cases[] = {
      {1, 4, 1, 4},
      {4, 1, 1, 4},                                  // reversed
      {2, -1, -1, 2},                                // reversed across zero
      {INT32_MAX - 2, INT32_MAX, INT32_MAX - 2, INT32_MAX},  // at the top, where overflow bites
      {INT32_MIN + 3, INT32_MIN, INT32_MIN, INT32_MIN + 3},  // reversed at the bottom
  };
  for (const auto& c : cases) {
    std::set<std::int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
      const std::int32_t v = Tool::RandomInt(c.a, c.b);
      ASSERT_GE(v, c.lo) << c.a << ".." << c.b;
      ASSERT_LE(v, c.hi) << c.a << ".." << c.b;
      seen.insert(v);
    }
    std::set<std::int32_t> all;
    for (std::int64_t v = c.lo; v <= c.hi; ++v) all.insert(static_cast<std::int32_t>(v));
    EXPECT_EQ(seen, all) << c.a << ".." << c.b;
  }
}

// The whole 32-bit range, either way round: every value is in range by its type, so what can
// break is the spread (an overflowing width gives a constant or a narrow band). Each quarter of
// the range is missed by 2,000 draws with a chance of (3/4)^2000.
TEST(ToolHelpers, RandomIntOverTheFullRangeReachesEveryQuarter) {
  for (const auto& [a, b] : {std::pair{INT32_MIN, INT32_MAX}, std::pair{INT32_MAX, INT32_MIN}}) {
    std::set<int> quarters;
    for (int i = 0; i < 2000; ++i) {
      const std::int64_t v = Tool::RandomInt(a, b);
      quarters.insert(static_cast<int>((v - INT32_MIN) >> 30));  // 0..3
    }
    EXPECT_EQ(quarters, (std::set<int>{0, 1, 2, 3})) << a << ".." << b;
  }
}

TEST(ToolHelpers, ReplaceAll) {
  struct Case {
    const char *text, *from, *to, *out;
  };
  const Case cases[] = {
      {"aaa", "aa", "a", "aa"},            // goes on after the inserted text
      {"abc", "", "x", "abc"},             // empty pattern leaves the text alone
      {"a.b.c", ".", "..", "a..b..c"},     // inserted text is not searched again
      {"myname1;myname1", "myname1", "false", "false;false"},
      {"短文本", "文", "字", "短字本"},
      {"x", "xyz", "q", "x"},
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Tool::ReplaceAll(c.text, c.from, c.to), c.out) << c.text;
}

TEST(ToolHelpers, SplitToSetSkipsEmptyFieldsAndRepeats) {
  using Set = std::unordered_set<std::string>;
  EXPECT_EQ(Tool::SplitToSet("a|b|a"), (Set{"a", "b"}));
  EXPECT_EQ(Tool::SplitToSet("a||b|"), (Set{"a", "b"}));
  EXPECT_EQ(Tool::SplitToSet("|"), Set{});
  EXPECT_EQ(Tool::SplitToSet(""), Set{});
  EXPECT_EQ(Tool::SplitToSet(" a |A"), (Set{" a ", "A"}));  // no trimming, case kept
}

TEST(ToolHelpers, IsEdgeLooksForTheBrowserName) {
  struct Case {
    const char* setting;
    bool edge;
  };
  const Case cases[] = {{"C:/msedge.exe", true}, {"msedge chrome", false}, {"", false}, {"MSEDGE", false},
                        {"chromium", false}};
  for (const auto& c : cases) {
    mytool.mdWiewMode->Chromeadd(c.setting);
    EXPECT_EQ(mytool.IsEdge(), c.edge) << c.setting;
  }
}

TEST(ToolHelpers, GetExeDirIsTheFolderOfTheRunningProgram) {
  Tool t;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  EXPECT_EQ(t.GetExeDir(), exe.parent_path().string());
  EXPECT_NE(t.GetExeDir().back(), '/');
  t.SetExeDir("/tmp/elsewhere");
  EXPECT_EQ(t.GetExeDir(), "/tmp/elsewhere");
}

TEST_F(ToolTest, MessageBoxesNeverBlockAndEachIsShown) {
  mytool.ShowMessageBox("one", "提示", 64);
  mytool.ShowMessageBox("two", "提示", 16);
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_FALSE(shown[0].blocking);
  EXPECT_EQ(shown[1].text, "two");
  EXPECT_EQ(shown[1].flags, 16u);
}

TEST_F(ToolTest, DownTextProposesFileZeroAndWritesTheText) {
  const auto target = app_dir / "export.txt";
  picker.Answer(target);
  mytool.DownText("{\"a\":\"中\"}");
  dispatcher.RunUntilIdle();
  ASSERT_EQ(picker.SaveRequests().size(), 1u);
  EXPECT_EQ(picker.SaveRequests()[0].suggested_name, "0");
  EXPECT_EQ(picker.SaveRequests()[0].type_label, "Text File");
  EXPECT_EQ(picker.SaveRequests()[0].extension, ".txt");
  EXPECT_EQ(ReadBytes(target), "{\"a\":\"中\"}");
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  mytool.DownText("cancelled");  // no answer queued: the user cancels
  dispatcher.RunUntilIdle();
  EXPECT_EQ(ReadBytes(target), "{\"a\":\"中\"}");
}

TEST_F(ToolTest, OpenTextDecodesByByteOrderMarkAndIgnoresACancel) {
  const auto file = app_dir / "in.txt";
  WriteBytes(file, std::string("\xFF\xFE\x2D\x4E\x87\x65", 6));  // "中文" in UTF-16 LE
  std::vector<std::string> got;
  picker.Answer(file);
  mytool.OpenText([&](const std::string& t) { got.push_back(t); });
  mytool.OpenText([&](const std::string& t) { got.push_back(t); });  // cancelled
  picker.Answer(app_dir / "missing.txt");
  mytool.OpenText([&](const std::string& t) { got.push_back(t); });  // unreadable
  dispatcher.RunUntilIdle();
  EXPECT_EQ(got, std::vector<std::string>{"中文"});
}
