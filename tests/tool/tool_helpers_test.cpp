#include <gtest/gtest.h>

#include <set>

#include "tool/tool.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using ZorvWeb::testing::ReadBytes;
using ZorvWeb::testing::ToolTest;
using ZorvWeb::testing::WriteBytes;

TEST(ToolHelpers, RandomIntIncludesBothBounds) {
  EXPECT_EQ(Tool::RandomInt(7, 7), 7);
  EXPECT_EQ(Tool::RandomInt(-3, -3), -3);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int v = Tool::RandomInt(1, 4);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 4);
    seen.insert(v);
  }
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4}));
  const int w = Tool::RandomInt(INT32_MIN, INT32_MAX);  // the full range must not overflow
  (void)w;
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
