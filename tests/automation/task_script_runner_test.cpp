/*
 * Runs task scripts on a simulated page under a virtual clock and checks which page calls they
 * make, at which millisecond, and when the window closes. TaskRun owns the dispatcher, the page
 * and the window: Start parses a script and launches the run, Finish drains the dispatcher, and
 * Log turns the recorded calls into strings a test can compare. The RunCase table holds one script
 * per case, while the separate tests cover budgets, queue items, escaping and runs stopped midway.
 * In the expected times the first step comes at 4000 ms, and the window closes 3000 ms after the
 * run ends.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "automation/open_window_zdh.h"
#include "automation/sim_task_page.h"
#include "platform/sim/sim_dispatcher.h"

using namespace std::chrono_literals;
using ZorvWeb::OpenWindowZDH;
using ZorvWeb::SimPageCall;
using ZorvWeb::SimScriptAnswer;
using ZorvWeb::SimTaskPage;
using ZorvWeb::platform::Task;
using ZorvWeb::platform::sim::SimDispatcher;

namespace {

constexpr const char* kStart = "https://market.test/start";
// kStart lies under this origin, so a list stored for kOrigin is the one a run reads while it is
// still on the start page.
constexpr const char* kOrigin = "https://market.test";

// A task window core, a simulated page and a finished-run record, all in virtual time.
struct TaskRun {
  // The dispatcher is declared first because the page and the window are built on it, and the task
  // after them so that it is destroyed before they are.
  SimDispatcher d;
  SimTaskPage page{d, kStart};
  OpenWindowZDH window{d};
  Task<void> run;
  // Stays empty until the close hook runs, so a window that never closed cannot pass for one that
  // closed at 0 ms.
  std::optional<long long> closed_at_ms;
  int closes = 0;

  // The order matters: the hook is in place before anything can close the window, Running is set
  // because a run stops when it finds it false, and the budget is applied after the parse because
  // a T line can set it. The hook captures this, so a TaskRun must not be moved once it has
  // started.
  void Start(const std::string& script, const std::string& key = "CJKEY") {
    window.SetCloseHook([this] {
      ++closes;
      closed_at_ms = d.Elapsed().count();
    });
    window.Running = true;
    window.TaskKey = key;
    window.ParseTaskScript(script);
    window.ApplyStepBudget();
    run = window.RunTaskScript(page);
  }
  // The year is counted on the virtual clock and costs no real waiting; the slowest table case
  // closes at 22000 ms.
  void Finish() { d.RunUntilEmpty(std::chrono::hours(24 * 365)); }

  // "ms nav address" or "ms run script", refused navigations marked.
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    for (const SimPageCall& call : page.Calls()) {
      const bool nav = call.kind == SimPageCall::Kind::Navigate;
      out.push_back(std::to_string(call.at.count()) + (nav ? " nav " : " run ") + call.text +
                    (call.refused ? " (refused)" : ""));
    }
    return out;
  }
};

// The fill call for an expression that needs no escapes in a JSON string.
std::string Save(const std::string& expression, const std::string& key = "CJKEY") {
  // Save("items()") gives vrelk_SaveItemList('CJKEY',"items()"). A quote or backslash in the
  // expression would need escapes that are not added here, so the JSON string test spells its call
  // out by hand.
  return "vrelk_SaveItemList('" + key + "',\"" + expression + "\")";
}
// Logs are compared as exact text, so the closing semicolon counts; the fill call has none.
std::string Read(const std::string& key = "CJKEY") { return "vrelk_ReadOneItem('" + key + "');"; }

// setup may be null, for a script that needs no prepared answers.
struct RunCase {
  const char* name;
  std::string script;
  std::function<void(SimTaskPage&)> setup;
  std::vector<std::string> calls;  // as TaskRun::Log gives them
  long long closed_at_ms;          // when the window's close hook ran
  // StepCount after the run. A step that fails is not counted, so a run whose first navigation is
  // refused leaves 0. An L counts once on top of its children: two items with two children each
  // make 4, and the L makes 5.
  std::uint64_t steps;
};

// GoogleTest finds this through the namespace of RunCase, so it must stay beside the struct.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunTaskScriptTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunTaskScriptTest, MakesTheExpectedCallsAtTheExpectedTimes) {
  const RunCase& c = GetParam();
  TaskRun t;
  // The page is prepared before Start, so the answers are in place when the run asks for them.
  if (c.setup) c.setup(t.page);
  t.Start(c.script);
  t.Finish();
  ASSERT_TRUE(t.run.Done());
  EXPECT_EQ(t.Log(), c.calls);
  // An empty optional is unequal to any number, so this also fails when the window never closed.
  EXPECT_EQ(t.closed_at_ms, c.closed_at_ms);
  EXPECT_EQ(t.closes, 1);
  EXPECT_EQ(t.window.StepCount, c.steps);
  EXPECT_FALSE(t.window.Running);
}

// The answer belongs to the bare expression, even where an L wraps it in a fill call: the
// simulated page works out items() inside that call and keeps the array as the list that the read
// calls take from.
void Answer(SimTaskPage& p, const std::string& script, const std::string& json) {
  p.Answer(script, SimScriptAnswer::Value(json));
}

const auto kTwoItems = [](SimTaskPage& p) {
  Answer(p, "items()", R"(["https://market.test/a","https://market.test/b"])");
};

// The block of L|1|(array), LO|5|, LJ|2|(script), closed by a J line, over two items.
const std::vector<std::string> kTwoItemLoop = {
    "4000 run " + Save("items()"),
    "4000 run " + Read(),
    "4000 nav https://market.test/a",
    "9000 run grab()",
    "11000 run " + Read(),
    "11000 nav https://market.test/b",
    "16000 run grab()",
    "18000 run " + Read(),
    "19000 run done()",
};

// A script line is a kind, an N and a rest; later bars belong to the rest, so "J|2|a|b" runs a|b.
// N is a wait in seconds for J, O, RB, L and the child lines, a target line counted from 0 for G,
// RT and RF, and a step limit for T. In JWithN, a|b runs at 4000, c at 6000 after the 2 s wait,
// and the window closes at 9000. A J without a usable N waits 3 s, and one with a negative N does
// not wait. GoogleTest needs the case names to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Scripts, RunTaskScriptTest,
    testing::Values(
        RunCase{"EmptyScript", "", nullptr, {}, 7000, 0},
        RunCase{"OnlyComments", "# one\n\n  # two\r\n", nullptr, {}, 7000, 0},
        RunCase{"JWithN", "J|2|a|b\nJ|0|c", nullptr, {"4000 run a|b", "6000 run c"}, 9000, 2},
        RunCase{"JWithoutOrBadN",
                "J||x\nJ|x|y\nJ|0|z",
                nullptr,
                {"4000 run x", "7000 run y", "10000 run z"},
                13000,
                3},
        RunCase{"JNegativeOrZeroN",
                "J|-5|x\nJ|0|y\nJ|0|z",
                nullptr,
                {"4000 run x", "4000 run y", "4000 run z"},
                7000,
                3},
        RunCase{"JNumberThenLetters", "J|5abc|x\nJ|0|y", nullptr, {"4000 run x", "9000 run y"}, 12000, 2},
        RunCase{"ONavigatesAndWaits",
                "O|2|https://market.test/x\nJ|0|y",
                nullptr,
                {"4000 nav https://market.test/x", "6000 run y"},
                9000,
                2},
        RunCase{"OWithAddressInNEnds", "O|https://market.test/x\nJ|0|y", nullptr, {}, 7000, 0},
        RunCase{
            "OWithMalformedAddressEnds", "J|0|a\nO|1|market.test/x\nJ|0|y", nullptr, {"4000 run a"}, 7000, 1},
        RunCase{"ORefusedByThePageEnds",
                "O|1|https://market.test/x\nJ|0|y",
                [](SimTaskPage& p) { p.RefuseNextNavigation(); },
                {"4000 nav https://market.test/x (refused)"},
                7000,
                0},
        RunCase{"TZeroRunsNothing", "T|0\nJ|1|a", nullptr, {}, 7000, 0},
        RunCase{"BareTAllowsThreeStepsItselfIncluded",
                "T\nJ|1|a\nJ|1|b\nJ|1|c",
                nullptr,
                {"4000 run a", "5000 run b"},
                9000,
                3},
        RunCase{"LaterTDoesNothingAndDoesNotWait",
                "J|0|a\nT|5|\nJ|0|b",
                nullptr,
                {"4000 run a", "4000 run b"},
                7000,
                3},
        RunCase{"GToMissingKeyGoesOn", "G|9\nJ|0|a", nullptr, {"4000 run a"}, 7000, 2},
        RunCase{"GDoesNotWait", "G|5\nJ|0|a", nullptr, {"4000 run a"}, 7000, 2},
        RunCase{"RTTrueJumps",
                "RT|2|yes()\nJ|0|skipped\nJ|0|target",
                [](SimTaskPage& p) { Answer(p, "yes()", "true"); },
                {"4000 run yes()", "4000 run target"},
                7000,
                2},
        RunCase{"RTToMissingKeyGoesOn",
                "RT|9|yes()\nJ|0|after",
                [](SimTaskPage& p) { Answer(p, "yes()", "true"); },
                {"4000 run yes()", "4000 run after"},
                7000,
                2},
        RunCase{"RFNotTrueJumps",
                "RF|2|no()\nJ|0|skipped\nJ|0|target",
                [](SimTaskPage& p) { Answer(p, "no()", "false"); },
                {"4000 run no()", "4000 run target"},
                7000,
                2},
        RunCase{"RFToMissingKeyGoesOn",
                "RF|9|no()\nJ|0|after",
                nullptr,
                {"4000 run no()", "4000 run after"},
                7000,
                2},
        RunCase{"RTOnQuotedTrueDoesNotJump",
                "RT|2|q()\nJ|0|next\nJ|0|target",
                [](SimTaskPage& p) { Answer(p, "q()", R"("true")"); },
                {"4000 run q()", "4000 run next", "4000 run target"},
                7000,
                3},
        RunCase{"RFOnQuotedTrueJumps",
                "RF|2|q()\nJ|0|skipped\nJ|0|target",
                [](SimTaskPage& p) { Answer(p, "q()", R"("true")"); },
                {"4000 run q()", "4000 run target"},
                7000,
                2},
        RunCase{"RFOnOneJumps",
                "RF|2|q()\nJ|0|skipped\nJ|0|target",
                [](SimTaskPage& p) { Answer(p, "q()", "1"); },
                {"4000 run q()", "4000 run target"},
                7000,
                2},
        RunCase{"RBTrueWaitsAndGoesOn",
                "RB|2|q()\nJ|0|after",
                [](SimTaskPage& p) { Answer(p, "q()", "true"); },
                {"4000 run q()", "6000 run after"},
                9000,
                2},
        RunCase{"RBOnQuotedTrueEndsAtOnce",
                "RB|2|q()\nJ|0|after",
                [](SimTaskPage& p) { Answer(p, "q()", R"("true")"); },
                {"4000 run q()"},
                7000,
                0},
        RunCase{"LoopOverItems", "L|1|items()\nLO|5|\nLJ|2|grab()\nJ|0|done()", kTwoItems, kTwoItemLoop,
                22000, 6},
        RunCase{"CommentsAndBlanksInsideTheBlock",
                "L|1|items()\n# open each\n\nLO|5|\r\n   \n# then grab\nLJ|2|grab()\nJ|0|done()", kTwoItems,
                kTwoItemLoop, 22000, 6},
        RunCase{"LOverEmptyArray",
                "L|2|[]\nLO|1|\nJ|0|after",
                [](SimTaskPage& p) { Answer(p, "[]", "[]"); },
                {"4000 run " + Save("[]"), "4000 run " + Read(), "6000 run after"},
                9000,
                2},
        RunCase{"LWhoseExpressionThrowsWorksThroughTheOldQueue",
                "L|0|boom()\nLO|1|",
                [](SimTaskPage& p) {
                  // The throw leaves the stored list as it was, so the read call still finds the
                  // older item set on the next line, and the run opens it.
                  p.Answer("boom()", SimScriptAnswer::Throws());
                  p.SetStoredItem(kOrigin, "CJKEY", R"(["https://market.test/old"])");
                },
                {"4000 run " + Save("boom()"), "4000 run " + Read(), "4000 nav https://market.test/old",
                 "5000 run " + Read()},
                8000,
                2},
        RunCase{"NonStringItemEndsTheRun",
                "L|0|items()\nLO|1|\nJ|0|after",
                [](SimTaskPage& p) { Answer(p, "items()", R"([42,"https://market.test/a"])"); },
                {"4000 run " + Save("items()"), "4000 run " + Read()},
                7000,
                0},
        RunCase{"NonStringItemsWithoutChildrenAreOnlyRead",
                "L|0|items()\nJ|0|after",
                [](SimTaskPage& p) { Answer(p, "items()", R"([42,{"a":1}])"); },
                {"4000 run " + Save("items()"), "4000 run " + Read(), "4000 run " + Read(),
                 "4000 run " + Read(), "4000 run after"},
                7000,
                2},
        RunCase{"UnknownChildWaitsAndUnknownTopLevelLOWaits",
                "LO|2|\nL|0|items()\nLX|4|\nJ|0|end",
                [](SimTaskPage& p) { Answer(p, "items()", R"(["https://market.test/a"])"); },
                {"6000 run " + Save("items()"), "6000 run " + Read(), "10000 run " + Read(), "10000 run end"},
                13000,
                4},
        RunCase{"BudgetPassedInsideTheLoop", "T|3\nL|0|ten()\nLJ|0|c()\nJ|0|after",
                [](SimTaskPage& p) { Answer(p, "ten()", R"(["1","2","3","4","5","6","7","8","9","10"])"); },
                [] {
                  // The limit is checked between top-level lines, not between children. T is step
                  // 1, the ten LJ calls bring the count to 11 and the L itself to 12, far past 3,
                  // and the run then stops before the J.
                  std::vector<std::string> calls = {"4000 run " + Save("ten()")};
                  for (int i = 0; i < 10; ++i) {
                    calls.push_back("4000 run " + Read());
                    calls.push_back("4000 run c()");
                  }
                  // The eleventh read finds the list empty, which is what ends the loop.
                  calls.push_back("4000 run " + Read());
                  return calls;
                }(),
                7000, 12},
        RunCase{"CrLfAndLoneCr",
                "J|1|a\r\nJ|1|b\rJ|1|c\n\r\n\rJ|1|d",
                nullptr,
                {"4000 run a", "5000 run b", "6000 run c", "7000 run d"},
                11000,
                4},
        RunCase{"FailedScriptCallEnds",
                "J|1|a\nJ|1|broken()\nJ|1|b",
                [](SimTaskPage& p) { p.Answer("broken()", SimScriptAnswer::Fails()); },
                {"4000 run a", "5000 run broken()"},
                8000,
                1},
        RunCase{"ThrowingScriptIsNoFailure",
                "RF|2|boom()\nJ|0|skipped\nJ|0|after",
                [](SimTaskPage& p) { p.Answer("boom()", SimScriptAnswer::Throws()); },
                {"4000 run boom()", "4000 run after"},
                7000,
                2},
        RunCase{"FailedChildScriptEnds",
                "L|0|items()\nLJ|1|broken()\nJ|0|after",
                [](SimTaskPage& p) {
                  // An L is counted once its loop has finished, so a child that fails on the first
                  // item leaves both itself and the L out of StepCount, which stays 0.
                  Answer(p, "items()", R"(["https://market.test/a"])");
                  p.Answer("broken()", SimScriptAnswer::Fails());
                },
                {"4000 run " + Save("items()"), "4000 run " + Read(), "4000 run broken()"},
                7000,
                0}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// G|1 goes back to the second line, as targets count from 0, so "first" runs once. No line waits,
// so the whole loop happens at 4000 ms and the window closes at 7000.
TEST(RunTaskScript, GLoopsUntilTheDefaultBudgetStopsIt) {
  TaskRun t;
  t.Start("J|0|first\nJ|0|a\nG|1");
  t.Finish();
  int first = 0, a = 0;
  for (const SimPageCall& call : t.page.Calls()) {
    first += call.text == "first";
    a += call.text == "a";
  }
  // Step 1 is "first", then "a" and G take turns until 1000 steps have run.
  EXPECT_EQ(first, 1);
  // After "first" 999 steps remain. They begin with "a", so they split into 500 calls of it and
  // 499 jumps.
  EXPECT_EQ(a, 500);
  EXPECT_EQ(t.window.StepCount, 1000u);
  EXPECT_EQ(t.closed_at_ms, 7000);
}

TEST(RunTaskScript, NegativeTGivesNoLimit) {
  TaskRun t;
  int count = 0;
  // Returning nullopt leaves the script to the page's usual handling, which is enough for count(),
  // as a J does not look at the answer.
  t.page.SetHandler([&](std::string_view script) -> std::optional<SimScriptAnswer> {
    if (script == "count()") ++count;
    if (script == "done()") return SimScriptAnswer::Value(count >= 1500 ? "true" : "false");
    return std::nullopt;
  });
  t.Start("T|-1\nJ|0|count()\nRF|1|done()\nJ|0|after");
  t.Finish();
  EXPECT_EQ(count, 1500);
  EXPECT_EQ(t.page.Calls().back().text, "after");
  // The T, 1500 pairs of J and RF, and the last J: 3002 steps.
  EXPECT_EQ(t.window.StepCount, 1u + 2u * 1500u + 1u);
}

// The expression holds double quotes and a backslash, which must be escaped, and single quotes and
// Chinese characters, which pass through unchanged. The page knows the raw expression only, so the
// navigation to the item also shows that the escaped text decodes back to it.
TEST(RunTaskScript, TheFillCallCarriesTheExpressionAsAJsonString) {
  TaskRun t;
  const std::string expression =
      R"(Array.from(document.querySelectorAll("a[href*='商品']"), a => a.href) \ 1)";
  t.page.Answer(expression, SimScriptAnswer::Value(R"(["https://market.test/p/1"])"));
  t.Start("L|0|" + expression + "\nLO|0|", "ZDYRWKEY");
  t.Finish();
  const std::vector<std::string> expected = {
      "4000 run "
      "vrelk_SaveItemList('ZDYRWKEY',\"Array.from(document.querySelectorAll(\\\"a[href*='商品']\\\"), a => "
      "a.href) \\\\ 1\")",
      "4000 run " + Read("ZDYRWKEY"),
      "4000 nav https://market.test/p/1",
      "4000 run " + Read("ZDYRWKEY"),
  };
  EXPECT_EQ(t.Log(), expected);
}

TEST(RunTaskScript, QueueItemsFollowOnlyWebAddresses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://market.test/a", true},
      {"HTTP://market.test/a", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"chrome://settings", false},
      {"about:blank", false},
      {"data:text/html,x", false},
      {"", false},
      {"https://", false},
      {"/relative/path", false},
  };
  for (const auto& [item, followed] : cases) {
    TaskRun t;
    t.page.SetStoredItem(kOrigin, "FHKEY", boost::json::serialize(boost::json::array{item.c_str()}));
    t.page.Answer("none()", SimScriptAnswer::Throws());
    t.Start("L|0|none()\nLO|0|\nJ|0|after", "FHKEY");
    t.Finish();
    std::vector<std::string> expected = {"4000 run " + Save("none()", "FHKEY"), "4000 run " + Read("FHKEY")};
    if (followed) {
      expected.push_back("4000 nav " + item);
      expected.push_back("4000 run " + Read("FHKEY"));
      expected.push_back("4000 run after");
    }
    EXPECT_EQ(t.Log(), expected) << item;
    // The LO, the L and the J make 3. When the item is refused, neither the LO nor the L around it
    // completes, so the count is 0.
    EXPECT_EQ(t.window.StepCount, followed ? 3u : 0u) << item;
    EXPECT_EQ(t.closed_at_ms, 7000) << item;
  }
}

// The flag does not cut short a wait that is already under way: it is looked at before the next
// step, so "b" never starts, while "a" has made its call and is counted.
TEST(RunTaskScript, ClearingRunningEndsTheRunAtTheNextCheck) {
  TaskRun t;
  t.Start("J|5|a\nJ|5|b");
  t.d.RunFor(6s);  // "a" ran at 4 s and is in its wait
  t.window.Running = false;
  t.Finish();
  EXPECT_EQ(t.Log(), std::vector<std::string>{"4000 run a"});
  EXPECT_EQ(t.window.StepCount, 1u);
  EXPECT_EQ(t.closed_at_ms, 12000);  // 9 s, when a's wait ended, plus 3 s
}

// At 5 s the first grab is in its 3 s wait. The loop then stops before its second read, so the
// second item is left alone, but the L still serves its own wait and is counted along with the
// grab, giving 2 steps.
TEST(RunTaskScript, ClearingRunningInsideALoopFinishesTheItemThenTheLWaits) {
  TaskRun t;
  t.page.Answer("items()", SimScriptAnswer::Value(R"(["https://market.test/a","https://market.test/b"])"));
  t.Start("L|2|items()\nLJ|3|grab()\nJ|0|after");
  t.d.RunFor(5s);
  t.window.Running = false;
  t.Finish();
  const std::vector<std::string> expected = {"4000 run " + Save("items()"), "4000 run " + Read(),
                                             "4000 run grab()"};
  EXPECT_EQ(t.Log(), expected);
  EXPECT_EQ(t.window.StepCount, 2u);
  EXPECT_EQ(t.closed_at_ms, 12000);  // grab's 3 s, the L's 2 s, then the close's 3 s
}

// The loop reads the stored list afresh for each item instead of working from a copy taken at the
// start. The first two grabs each store one more item and the third stores none, so the read after
// it ends the loop.
TEST(RunTaskScript, AChildThatQueuesMoreItemsKeepsTheLoopGoing) {
  TaskRun t;
  t.page.Answer("items()", SimScriptAnswer::Value(R"(["https://market.test/1"])"));
  int grabs = 0;
  t.page.SetHandler([&](std::string_view script) -> std::optional<SimScriptAnswer> {
    if (script != "grab()") return std::nullopt;
    if (++grabs < 3) {
      // The script has no LO, so the page never leaves kStart and its list stays under kOrigin.
      t.page.SetStoredItem(kOrigin, "CJKEY", R"(["https://market.test/next"])");
    }
    return SimScriptAnswer::Value("null");
  });
  t.Start("L|0|items()\nLJ|1|grab()");
  t.Finish();
  EXPECT_EQ(grabs, 3);
  // Three LJ calls and the L. The grabs run at 4, 5 and 6 s, the last wait ends at 7 s, and the
  // close follows at 10 s.
  EXPECT_EQ(t.window.StepCount, 4u);
  EXPECT_EQ(t.closed_at_ms, 10000);
}

// Stepping 2999 ms and then 1 ms pins the delay from both sides: a close that came early or late
// would fail one of the two checks.
TEST(CloseDelayed, ClearsRunningAtOnceAndClosesThreeSecondsLater) {
  SimDispatcher d;
  OpenWindowZDH window(d);
  window.Running = true;
  int closes = 0;
  window.SetCloseHook([&] { ++closes; });
  window.CloseDelayed();
  EXPECT_FALSE(window.Running);
  d.RunFor(2999ms);
  EXPECT_EQ(closes, 0);
  d.RunFor(1ms);
  EXPECT_EQ(closes, 1);
}

// The counter lives outside the inner block because the hook refers to it, and a close arriving
// after the window's end must still have somewhere to be counted.
TEST(CloseDelayed, DoesNothingOnceTheWindowIsGone) {
  SimDispatcher d;
  int closes = 0;
  {
    OpenWindowZDH window(d);
    window.SetCloseHook([&] { ++closes; });
    window.CloseDelayed();
  }
  d.RunFor(5s);
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(d.PendingCount(), 0u);
}

}  // namespace

namespace {

// G|0 returns to the T line, and neither line waits, so virtual time stands still at 4 s while the
// loop turns. The close request is due at that same moment and can run only if the loop hands
// control back to the dispatcher between steps. RunFor or Finish would not do here, as the test
// must stop on a condition: the window having closed once.
TEST(RunTaskScript, AnEndlessLoopWithoutWaitsStillLetsACloseRequestThrough) {
  TaskRun t;
  t.Start("T|-1\nG|0");
  // Another piece of UI work, here the user's close request, gets its turn during the loop.
  t.d.PostAfter(4s, [&] { t.window.Running = false; });
  ASSERT_TRUE(t.d.RunUntil([&] { return t.closes == 1; }, 1min));
  EXPECT_TRUE(t.run.Done());
  EXPECT_GT(t.window.StepCount, 0u);
  EXPECT_EQ(t.closed_at_ms, 7000);
}

}  // namespace
