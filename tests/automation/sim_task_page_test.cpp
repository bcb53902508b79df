/*
 * Pins down how the simulated task page answers scripts, keeps item queues and records calls, so
 * that automation tests can rely on it. A test registers answers for script texts and then runs
 * scripts or navigates; the queue scripts are handled by the page itself and work on stored text
 * that belongs to the current address's origin. Time comes from the simulated dispatcher, which
 * stamps each recorded call.
 */
#include "automation/sim_task_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/sim/sim_dispatcher.h"

using namespace std::chrono_literals;
using ZorvWeb::SimPageCall;
using ZorvWeb::SimScriptAnswer;
using ZorvWeb::SimTaskPage;
using ZorvWeb::platform::sim::SimDispatcher;

namespace {

// Expects the task to be finished on return, without running the dispatcher. An empty optional
// means that the run itself failed, while the text "null" is an ordinary script result.
std::optional<std::string> RunNow(SimTaskPage& page, const std::string& script) {
  auto task = page.RunScript(script);
  EXPECT_TRUE(task.Done());
  return task.Result();
}

TEST(SimTaskPage, QueuesLiveInTheLocalStorageOfTheCurrentOrigin) {
  SimDispatcher d;
  SimTaskPage page(d, "https://market.test/list");
  page.Answer("ids()", SimScriptAnswer::Value(R"(["x",2])"));
  // Saving runs the quoted script, stores the list it gives and returns the number of items, here
  // 2.
  EXPECT_EQ(RunNow(page, R"js(vrelk_SaveItemList('CJKEY',"ids()"))js"), "2");
  EXPECT_EQ(page.StoredItem("https://market.test", "CJKEY"), R"(["x",2])");

  ASSERT_TRUE(page.Navigate("https://other.test/"));
  EXPECT_EQ(RunNow(page, "vrelk_ReadOneItem('CJKEY');"), "null");

  // The origin ignores the path and the case of the host, so this page sees the queue saved under
  // the lower-case address. Reads take items from the front until an empty list is left.
  ASSERT_TRUE(page.Navigate("https://MARKET.test/item?id=1"));
  EXPECT_EQ(RunNow(page, "vrelk_ReadOneItem('CJKEY');"), R"("x")");
  EXPECT_EQ(RunNow(page, "vrelk_ReadOneItem('FHKEY');"), "null");  // another key
  EXPECT_EQ(RunNow(page, "vrelk_ReadOneItem('CJKEY');"), "2");
  EXPECT_EQ(RunNow(page, "vrelk_ReadOneItem('CJKEY');"), "null");
  EXPECT_EQ(page.StoredItem("https://market.test", "CJKEY"), "[]");
}

TEST(SimTaskPage, ReadingAQueueThatIsNoListGivesNullAndKeepsIt) {
  SimDispatcher d;
  SimTaskPage page(d, "https://market.test/");
  page.SetStoredItem("https://market.test", "DSKEY", "abc");
  EXPECT_EQ(RunNow(page, "vrelk_ReadOneItem('DSKEY');"), "null");
  EXPECT_EQ(page.StoredItem("https://market.test", "DSKEY"), "abc");
}

TEST(SimTaskPage, AFillThatThrowsOrGivesNoListKeepsTheOldQueue) {
  SimDispatcher d;
  SimTaskPage page(d, "https://market.test/");
  page.SetStoredItem("https://market.test", "CJKEY", R"(["old"])");
  page.Answer("boom()", SimScriptAnswer::Throws());
  page.Answer("one()", SimScriptAnswer::Value("1"));
  EXPECT_EQ(RunNow(page, R"js(vrelk_SaveItemList('CJKEY',"boom()"))js"), "null");
  EXPECT_EQ(RunNow(page, R"js(vrelk_SaveItemList('CJKEY',"one()"))js"), "null");
  // No answer is registered for this script, which counts as giving no list.
  EXPECT_EQ(RunNow(page, R"js(vrelk_SaveItemList('CJKEY',"unknown()"))js"), "null");
  EXPECT_EQ(page.StoredItem("https://market.test", "CJKEY"), R"(["old"])");
}

TEST(SimTaskPage, OnlyTheExactCallFormsReachTheQueues) {
  SimDispatcher d;
  SimTaskPage page(d, "https://market.test/");
  page.Answer("ids()", SimScriptAnswer::Value(R"(["x"])"));
  // A single space after the comma, or a semicolon at the end, is enough for the save not to be
  // recognised; nothing is stored.
  EXPECT_EQ(RunNow(page, R"js(vrelk_SaveItemList('CJKEY', "ids()"))js"), "null");
  EXPECT_EQ(RunNow(page, R"js(vrelk_SaveItemList('CJKEY',"ids()");)js"), "null");
  EXPECT_EQ(page.StoredItem("https://market.test", "CJKEY"), std::nullopt);
}

TEST(SimTaskPage, RecordsCallsWithVirtualTimeAndFailsOnRequest) {
  SimDispatcher d;
  SimTaskPage page(d, "https://market.test/");
  page.Answer("bad()", SimScriptAnswer::Fails());
  // Returning no value passes the script on, so "bad()" still gets its registered answer.
  page.SetHandler([](std::string_view script) -> std::optional<SimScriptAnswer> {
    if (script.starts_with("echo:"))
      return SimScriptAnswer::Value("\"" + std::string(script.substr(5)) + "\"");
    return std::nullopt;
  });
  d.RunFor(2s);
  EXPECT_EQ(RunNow(page, "echo:hi"), R"("hi")");
  EXPECT_EQ(RunNow(page, "bad()"), std::nullopt);
  d.RunFor(1500ms);
  EXPECT_FALSE(page.Navigate(""));
  page.RefuseNextNavigation();
  EXPECT_FALSE(page.Navigate("https://market.test/x"));
  EXPECT_TRUE(page.Navigate("https://market.test/y"));
  EXPECT_EQ(page.Url(), "https://market.test/y");

  // Two scripts and three navigations, the refused ones included. Scripts take no simulated time,
  // so the last call is at 2000 + 1500 = 3500 ms.
  ASSERT_EQ(page.Calls().size(), 5u);
  EXPECT_EQ(page.Calls()[0].at, 2000ms);
  EXPECT_EQ(page.Calls()[1].result, std::nullopt);
  EXPECT_EQ(page.Calls()[2].kind, SimPageCall::Kind::Navigate);
  EXPECT_TRUE(page.Calls()[2].refused);
  EXPECT_TRUE(page.Calls()[3].refused);
  EXPECT_FALSE(page.Calls()[4].refused);
  EXPECT_EQ(page.Calls()[4].at, 3500ms);
}

}  // namespace
