/*
 * Tests how a task script's text becomes a map of numbered commands and how the step limit is
 * taken from that map. ParseTaskScript fills Commands from lines of the form Cmd|N|Text, and
 * ApplyStepBudget then reads the first command, so it has to be called after parsing. Most checks
 * are tables of script text and expected result, with Dump turning the map into comparable lines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "automation/open_window_zdh.h"
#include "platform/sim/sim_dispatcher.h"

using ZorvWeb::OpenWindowZDH;
using ZorvWeb::TaskCommandMap;
using ZorvWeb::platform::sim::SimDispatcher;

namespace {

// "key:Cmd|N|Text" per command, children as "key.child:...", in key order.
std::vector<std::string> Dump(const TaskCommandMap& commands) {
  // Sorting by key makes the output independent of the map's own iteration order. The pointers
  // refer into the given map, which must stay unchanged until the lines are built.
  std::map<std::int32_t, const ZorvWeb::TaskCommand*> sorted;
  for (const auto& [key, command] : commands) sorted[key] = &command;
  std::vector<std::string> out;
  for (const auto& [key, command] : sorted) {
    out.push_back(std::to_string(key) + ":" + command->Cmd + "|" + std::to_string(command->N) + "|" +
                  command->Text);
    std::map<std::int32_t, const ZorvWeb::TaskCommand*> children;
    for (const auto& [child_key, child] : command->Children) children[child_key] = &child;
    for (const auto& [child_key, child] : children) {
      out.push_back(std::to_string(key) + "." + std::to_string(child_key) + ":" + child->Cmd + "|" +
                    std::to_string(child->N) + "|" + child->Text);
    }
  }
  return out;
}

struct ParseCase {
  const char* name;
  std::string script;
  std::vector<std::string> expected;
};

// GoogleTest calls this to print a parameter, so a failure shows the case's name.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTaskScriptTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTaskScriptTest, GivesTheCommandMap) {
  SimDispatcher d;
  OpenWindowZDH window(d);
  window.ParseTaskScript(GetParam().script);
  EXPECT_EQ(Dump(window.Commands), GetParam().expected);
  // After parsing, the working text of each top-level command must equal its original text.
  for (const auto& [key, command] : window.Commands) {
    EXPECT_EQ(command.TextW, command.Text) << key;
  }
}

// A missing or non-numeric N becomes 3. In LBlocks, an L command takes the LO, LJ and LX lines
// after it as children numbered from 0, and comments or blank lines do not end the block. The J
// line does, so the next LJ is a top-level command again. Children use no top-level key: after L
// at 1 with three children, J gets key 2.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTaskScriptTest,
    testing::Values(
        ParseCase{"Empty", "", {}}, ParseCase{"OnlyCommentsAndBlanks", "# a\n\n   # b\r\n\t\r\n", {}},
        ParseCase{"TextKeepsFurtherBars", "J|2|a|b", {"0:J|2|a|b"}},
        ParseCase{"FieldsTrimmed", "  J | 7 |  x y  \t", {"0:J|7|x y"}},
        ParseCase{"AddressInTheNumberField", "O|https://a.test/", {"0:O|3|"}},
        ParseCase{"NoBar", "G", {"0:G|3|"}}, ParseCase{"OneBarAtTheEnd", "J|", {"0:J|3|"}},
        ParseCase{"TwoBarsOnly", "J||", {"0:J|3|"}}, ParseCase{"EmptyCmd", "|5|x", {"0:|5|x"}},
        ParseCase{"CaseMatters", "j|1|x\nRt|1|y", {"0:j|1|x", "1:Rt|1|y"}},
        ParseCase{"CommentOnlyAtLineStart", "J|1|a # not a comment", {"0:J|1|a # not a comment"}},
        ParseCase{"CrLfAndLoneCr",
                  "J|1|a\r\nJ|1|b\rJ|1|c\n\r\n\rJ|1|d",
                  {"0:J|1|a", "1:J|1|b", "2:J|1|c", "3:J|1|d"}},
        ParseCase{
            "OnlyFourCharactersTrimmed", "\vJ|1|a\f\nJ|1|\xC2\xA0x", {"0:\vJ|1|a\f", "1:J|1|\xC2\xA0x"}},
        ParseCase{"InvalidUtf8Replaced", "J|0|a\xFF b\xE4\xB8", {"0:J|0|a\xEF\xBF\xBD b\xEF\xBF\xBD"}},
        ParseCase{"LBlocks",
                  "LO|1|\nL|1|e\nLO|5|\n# c\n\nLJ|2|s\nLX|4|\nJ|0|x\nLJ|0|y\nL|0|f\nL|0|g\nLO|0|",
                  {"0:LO|1|", "1:L|1|e", "1.0:LO|5|", "1.1:LJ|2|s", "1.2:LX|4|", "2:J|0|x", "3:LJ|0|y",
                   "4:L|0|f", "5:L|0|g", "5.0:LO|0|"}},
        ParseCase{"LowerCaseClosesBlock", "L|0|e\nlo|1|\nLO|1|", {"0:L|0|e", "1:lo|1|", "2:LO|1|"}},
        ParseCase{"TrimmedCmdOpensBlock", "  L  |0|e\n LO |1|", {"0:L|0|e", "0.0:LO|1|"}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

struct NCase {
  std::string field;
  std::int32_t n;
};

TEST(ParseTaskScript, ReadsNLikeAStandardStringToInt) {
  // Reading stops at the first character that does not fit, so "5abc" gives 5 and "0x10" gives 0.
  // With no leading number, or one outside 32 bits, N falls back to 3.
  const std::vector<NCase> cases = {
      {"", 3},
      {"x", 3},
      {"5abc", 5},
      {"-5", -5},
      {"+7", 7},
      {"0", 0},
      {"007", 7},
      {"- 4", 3},
      {"\v6", 6},  // white space of the C locale beyond the trimmed four is skipped
      {"2147483647", 2147483647},
      {"2147483648", 3},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"-2147483649", 3},
      {"99999999999999999999999", 3},
      {"0x10", 0},
      {"1.9", 1},
  };
  SimDispatcher d;
  OpenWindowZDH window(d);
  for (const NCase& c : cases) {
    window.ParseTaskScript("J|" + c.field + "|x");
    ASSERT_EQ(window.Commands.size(), 1u) << c.field;
    EXPECT_EQ(window.Commands.at(0).N, c.n) << "field '" << c.field << "'";
  }
}

TEST(ParseTaskScript, ClearsTheMapFirst) {
  SimDispatcher d;
  OpenWindowZDH window(d);
  window.ParseTaskScript("J|1|a\nJ|1|b\nL|0|c\nLO|1|");
  // The second script is shorter, so leftover commands or children of the first would show up in
  // the dump.
  window.ParseTaskScript("G|0");
  EXPECT_EQ(Dump(window.Commands), std::vector<std::string>{"0:G|0|"});
}

TEST(TrimLine, TrimsOnlySpaceTabCrLf) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},         {" \t\r\n", ""},    {"  a b  ", "a b"},
      {"\r\na\t", "a"}, {"\va\f", "\va\f"}, {"\xE3\x80\x80x", "\xE3\x80\x80x"},  // an ideographic space stays
  };
  for (const auto& [in, out] : cases) {
    // TrimLine changes its argument in place, so it needs a copy of the constant table entry.
    std::string s = in;
    OpenWindowZDH::TrimLine(s);
    EXPECT_EQ(s, out);
  }
}

TEST(StepBudget, ComesFromALeadingT) {
  // Only a T that is the first command counts; blank lines and comments before it are skipped.
  // Negative values wrap when converted to 64 unsigned bits, so -1 becomes the largest limit, and
  // a bare T gets the parser's default of 3.
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"", 1000},
      {"J|0|x", 1000},
      {"T|0", 0},
      {"T", 3},
      {"T|-1", std::numeric_limits<std::uint64_t>::max()},
      {"T|-2", std::numeric_limits<std::uint64_t>::max() - 1},
      {"# budget\n\n T |9\nJ|0|x", 9},
      {"J|0|x\nT|5", 1000},
      {"t|5", 1000},
      {"T|2147483647", 2147483647},
  };
  SimDispatcher d;
  OpenWindowZDH window(d);
  for (const auto& [script, limit] : cases) {
    // A value other than zero makes the reset visible. One window serves all rows, so a script
    // without a leading T must also bring the limit back to 1000 after an earlier row changed it.
    window.StepCount = 42;
    window.ParseTaskScript(script);
    window.ApplyStepBudget();
    EXPECT_EQ(window.StepLimit, limit) << script;
    EXPECT_EQ(window.StepCount, 0u);
  }
}

TEST(OpenWindowZDH, StartsEmptyAndIdle) {
  SimDispatcher d;
  OpenWindowZDH window(d);
  EXPECT_TRUE(window.Commands.empty());
  // The same limit that a script without a leading T gets.
  EXPECT_EQ(window.StepLimit, 1000u);
  EXPECT_EQ(window.StepCount, 0u);
  EXPECT_FALSE(window.Running);
}

}  // namespace
