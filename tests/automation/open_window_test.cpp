#include "automation/open_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/sim_service_lookup.h"
#include "automation/window_scripts.h"
#include "sim_window_run.h"

using namespace std::chrono_literals;
namespace scripts = ZorvWeb::window_scripts;
using ZorvWeb::OpenWindow;
using ZorvWeb::SimPageCall;
using ZorvWeb::SimScriptAnswer;
using ZorvWeb::SimServiceLookup;
using ZorvWeb::testing::SimWindowRun;

namespace {

constexpr const char* kSearch = "https://market.test/search?q=lamp";
constexpr const char* kOk = "{\"code\":0,\"message\":\"OK\"}";
constexpr const char* kNo = "{\"code\":0,\"message\":\"\"}";

std::string Item(int n) { return "https://market.test/item?id=" + std::to_string(n); }

// One candidate list as the list script gives it: a JSON string holding the list's JSON text.
std::string ListAnswer(const std::vector<std::pair<int, std::string>>& items) {
  std::string list = "[";
  for (const auto& [n, user] : items) {
    if (list.size() > 1) list += ",";
    list += "{\"href\":\"" + Item(n) + "\",\"userid\":\"" + user + "\"}";
  }
  list += "]";
  return scripts::JsStringLiteral(list);
}

// The finder over a simulated page and service in virtual time. Each successful navigation
// completes at once, as soon as the page has it.
struct FinderRun : SimWindowRun {
  std::shared_ptr<SimServiceLookup> service = std::make_shared<SimServiceLookup>(d);
  std::shared_ptr<OpenWindow> window = OpenWindow::Create({d, service, confirm, messages});
  std::vector<std::string> lists;  // answers of the list script, one per scan
  std::size_t scans = 0;
  int last_result_page = 11;  // the pagination offers pages up to this one
  int callbacks = 0;
  int page_closes = 0;
  std::optional<long long> window_closed_ms;
  bool complete_navigations = true;

  FinderRun() {
    page->SetHandler([this](std::string_view script) -> std::optional<SimScriptAnswer> {
      if (script == scripts::CustomerListScript()) {
        const std::string answer = scans < lists.size() ? lists[scans] : ListAnswer({});
        ++scans;
        return SimScriptAnswer::Value(answer);
      }
      for (int n = 2; n <= 11; ++n) {
        if (script == scripts::PaginationScript(n)) {
          return SimScriptAnswer::Value(n <= last_result_page ? "\"ok\"" : "\"not_found\"");
        }
      }
      return SimScriptAnswer::Value("\"ok\"");
    });
    window->SetCloseCallback([this] { ++callbacks; });
    window->SetWindowActions([this] { ++page_closes; }, [this] { window_closed_ms = d.Elapsed().count(); });
  }

  // Whatever the test left pending runs to its end, so no step is left suspended.
  ~FinderRun() { d.RunUntilEmpty(std::chrono::hours(1)); }

  void Start(const std::string& url = kSearch) {
    page->CompleteNavigationsWhenMade(complete_navigations);
    window->Start(page, url);
  }
  void RunFor(std::chrono::milliseconds span) { d.RunFor(span); }

  std::vector<std::string> Navigations() const {
    std::vector<std::string> out;
    for (const SimPageCall& call : page->Calls()) {
      if (call.kind == SimPageCall::Kind::Navigate) out.push_back(call.text);
    }
    return out;
  }
  int ScriptCount(const std::string& script) const {
    int n = 0;
    for (const SimPageCall& call : page->Calls()) n += call.kind == SimPageCall::Kind::Script && call.text == script;
    return n;
  }
  std::vector<std::string> AskedUsers() const {
    std::vector<std::string> out;
    for (const auto& asked : service->Requests()) out.push_back(asked.body);
    return out;
  }
};

std::string Body(const std::string& user) { return "{\"userid\":\"" + user + "\",\"title\":\"\"}"; }

TEST(OpenWindowTest, GreetsTheAcceptedPostersOfEachResultPageOnceAndStopsAtTheLastPage) {
  FinderRun run;
  run.last_result_page = 2;
  ASSERT_TRUE(run.window->ReadConfig(R"({"zdzkkey":"台灯","zdzkkey2":"你好，\"在吗\"\n谢谢","other":"x"})"));
  run.lists = {ListAnswer({{1, "alice"}, {2, "bob"}, {3, "carol"}}),
               // Page 2 lists alice's listing again and a new one.
               ListAnswer({{1, "alice"}, {4, "dave"}})};
  run.service->SetAnswer([](const std::string& body) {
    return body.find("bob") != std::string::npos ? std::string(kNo) : std::string(kOk);
  });
  run.Start();
  run.RunFor(400s);

  EXPECT_EQ(run.AskedUsers(), (std::vector<std::string>{Body("alice"), Body("bob"), Body("carol"), Body("dave")}));
  for (const auto& asked : run.service->Requests()) {
    EXPECT_EQ(asked.url, "http://127.0.0.1:9066/chatzhaofind");
    EXPECT_EQ(asked.content_type, "application/json");
  }
  EXPECT_EQ(run.Navigations(), (std::vector<std::string>{kSearch, Item(1), Item(3), kSearch, Item(4), kSearch}));
  EXPECT_EQ(run.window->GreetingsSent, 3);
  EXPECT_EQ(run.ScriptCount(scripts::GreetingScript("你好，\"在吗\"\n谢谢")), 3);
  EXPECT_EQ(run.ScriptCount(scripts::ProductSendScript("台灯")), 3);
  EXPECT_EQ(run.ScriptCount(scripts::WantClickScript()), 3);
  EXPECT_EQ(run.ScriptCount(scripts::PaginationScript(2)), 1);
  EXPECT_EQ(run.ScriptCount(scripts::PaginationScript(3)), 1);

  // No third result page: the run stops, says so and closes 5 s later.
  EXPECT_FALSE(run.window->Running);
  EXPECT_NE(run.window->StopReason().find("第 3 页"), std::string::npos);
  ASSERT_EQ(run.messages.Shown().size(), 1u);
  EXPECT_EQ(run.messages.Shown()[0].text, run.window->StopReason());
  EXPECT_EQ(run.callbacks, 1);
  EXPECT_EQ(run.page_closes, 1);
  EXPECT_TRUE(run.window->Closed());
}

TEST(OpenWindowTest, TheChatStepsFollowTheListingLoadWithThePartsWaits) {
  FinderRun run;
  run.lists = {ListAnswer({{1, "alice"}})};
  run.service->SetAnswer([](const std::string&) { return std::string(kOk); });
  run.service->SetDelay(0ms);
  run.Start();
  run.RunFor(60s);
  std::vector<std::pair<long long, std::string>> seen;
  for (const SimPageCall& call : run.page->Calls()) seen.emplace_back(call.at.count(), call.text);
  const std::vector<std::pair<long long, std::string>> expected = {
      {0, kSearch},
      {3000, scripts::CustomerListScript()},
      {3000, Item(1)},
      {6000, scripts::WantClickScript()},
      {10000, "console.log('nihao');"},
      {10000, scripts::GreetingScript("")},
      {14000, scripts::ProductIconScript()},
      {17000, scripts::MyItemsScript()},
      {20000, scripts::ProductSendScript("")},
      {23000, kSearch},
      {27000, scripts::PaginationScript(2)},
  };
  ASSERT_GE(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << i;
}

TEST(OpenWindowTest, ALateLoadOfTheChatPageDoesNotGreetThePosterAgain) {
  FinderRun run;
  run.lists = {ListAnswer({{1, "alice"}})};
  run.service->SetAnswer([](const std::string&) { return std::string(kOk); });
  run.service->SetDelay(0ms);
  run.Start();
  run.RunFor(21s);  // the product card went at 20 s
  ASSERT_EQ(run.window->GreetingsSent, 1);
  run.page->CompleteNavigation(true);  // the chat page loads again within the 3 s after it
  run.RunFor(30s);
  EXPECT_EQ(run.ScriptCount(scripts::GreetingScript("")), 1);
  EXPECT_EQ(run.window->GreetingsSent, 1);
}

TEST(OpenWindowTest, ARepeatedLoadOfTheResultPageScansItOnce) {
  FinderRun run;
  run.lists = {ListAnswer({{1, "alice"}})};
  run.service->SetAnswer([](const std::string&) { return std::string(kOk); });
  run.Start();
  run.page->CompleteNavigation(true);  // the start page reports a second load
  run.RunFor(40s);
  EXPECT_EQ(run.service->Requests().size(), 1u);
  EXPECT_EQ(run.ScriptCount(scripts::GreetingScript("")), 1);
}

TEST(OpenWindowTest, AServiceThatDoesNotAnswerStopsTheRunAndSaysWhy) {
  FinderRun run;
  run.lists = {ListAnswer({{1, "alice"}, {2, "bob"}})};
  run.Start();  // no answer set: every request gives ""
  run.RunFor(20s);
  EXPECT_EQ(run.service->Requests().size(), 1u);
  EXPECT_EQ(run.Navigations(), (std::vector<std::string>{kSearch}));
  EXPECT_NE(run.window->StopReason().find("AI 服务没有应答"), std::string::npos);
  EXPECT_EQ(run.messages.Shown().size(), 1u);
  EXPECT_EQ(run.callbacks, 1);
  EXPECT_TRUE(run.window->Closed());
}

TEST(OpenWindowTest, AReplyThatArrivesAfterTheCloseWasConfirmedTouchesNothing) {
  FinderRun run;
  run.lists = {ListAnswer({{1, "alice"}})};
  run.service->SetAnswer([](const std::string&) { return std::string(kOk); });
  run.service->SetDelay(10s);
  run.Start();
  run.RunFor(4s);
  // The lookup is under way and the UI thread is free: the close request is answered now.
  ASSERT_EQ(run.service->InFlight(), 1);
  EXPECT_TRUE(run.window->Window_Closed());
  ASSERT_EQ(run.confirm.Asked().size(), 1u);
  EXPECT_EQ(run.confirm.Asked()[0].text, "确定关闭？");
  EXPECT_EQ(run.confirm.Asked()[0].caption, "提示-确定后5秒自动关闭！");
  run.confirm.Answer(true);
  EXPECT_FALSE(run.window->Running);
  run.RunFor(20s);
  EXPECT_EQ(run.service->InFlight(), 0);
  EXPECT_TRUE(run.window->HrefQueue.empty());
  EXPECT_EQ(run.Navigations(), (std::vector<std::string>{kSearch}));
  EXPECT_EQ(run.window_closed_ms, 9000);  // 5 s after OK at 4 s
  EXPECT_EQ(run.callbacks, 1);
  EXPECT_TRUE(run.messages.Shown().empty());
  // Once the run has ended the close passes without a question.
  EXPECT_FALSE(run.window->Window_Closed());
  EXPECT_EQ(run.confirm.Asked().size(), 1u);
}

TEST(OpenWindowTest, CancellingTheCloseLetsTheRunGoOn) {
  FinderRun run;
  run.lists = {ListAnswer({{1, "alice"}})};
  run.service->SetAnswer([](const std::string&) { return std::string(kOk); });
  run.Start();
  EXPECT_TRUE(run.window->Window_Closed());
  EXPECT_TRUE(run.window->Window_Closed());  // a second request while the box is open asks nothing more
  EXPECT_EQ(run.confirm.Asked().size(), 1u);
  run.confirm.Answer(false);
  run.RunFor(30s);
  EXPECT_TRUE(run.window->Running);
  EXPECT_EQ(run.window->GreetingsSent, 1);
  EXPECT_EQ(run.callbacks, 0);
}

TEST(OpenWindowTest, MoreCardsThanTheLimitCloseTheWindowAndDropTheRestOfTheQueue) {
  FinderRun run;
  run.window->GreetingLimit = 1;  // closes once more than one card went
  run.lists = {ListAnswer({{1, "a"}, {2, "b"}, {3, "c"}})};
  run.service->SetAnswer([](const std::string&) { return std::string(kOk); });
  run.service->SetDelay(0ms);
  run.Start();
  run.RunFor(200s);
  EXPECT_EQ(run.window->GreetingsSent, 2);
  EXPECT_EQ(run.Navigations(), (std::vector<std::string>{kSearch, Item(1), Item(2)}));
  // The second card at 23 s + 17 s, then the 3 s wait and the 5 s close delay.
  EXPECT_EQ(run.window_closed_ms, 48000);
  EXPECT_EQ(run.callbacks, 1);
  EXPECT_TRUE(run.messages.Shown().empty());
}

TEST(OpenWindowTest, OnlyWebAddressesAreFollowed) {
  FinderRun run;
  // A listing address that is no web page is neither asked about nor visited.
  run.lists = {scripts::JsStringLiteral(
      R"j([{"href":"javascript:alert(1)","userid":"x"},{"href":"file:///etc/passwd","userid":"y"},)j"
      R"j({"href":"https://market.test/item?id=9","userid":"z"}])j")};
  run.service->SetAnswer([](const std::string&) { return std::string(kOk); });
  run.Start();
  run.RunFor(5s);
  EXPECT_EQ(run.AskedUsers(), (std::vector<std::string>{Body("z")}));
  run.window->OnNewWindowRequested("file:///etc/passwd");
  run.window->OnNewWindowRequested("https://market.test/other");
  EXPECT_EQ(run.Navigations().back(), "https://market.test/other");
  EXPECT_EQ(run.Navigations().size(), 3u);

  FinderRun local;
  local.Start("file:///home/user/page.html");
  EXPECT_TRUE(local.Navigations().empty());
  EXPECT_FALSE(local.window->Running);
  EXPECT_EQ(local.messages.Shown().size(), 1u);
}

TEST(OpenWindowTest, AListingThatDoesNotLoadStopsTheRun) {
  FinderRun run;
  run.complete_navigations = false;
  run.lists = {ListAnswer({{1, "alice"}})};
  run.service->SetAnswer([](const std::string&) { return std::string(kOk); });
  run.Start();
  run.RunFor(1s);
  run.page->CompleteNavigation(true);  // the search page
  run.RunFor(5s);
  ASSERT_EQ(run.Navigations().back(), Item(1));
  run.page->CompleteNavigation(false);
  EXPECT_FALSE(run.window->Running);
  EXPECT_EQ(run.messages.Shown().size(), 1u);
}

TEST(OpenWindowTest, WithoutAcceptedPostersTheRunGoesThroughElevenPagesThenStopsAndSaysSo) {
  FinderRun run;
  run.lists.assign(11, ListAnswer({{1, "alice"}}));
  run.service->SetAnswer([](const std::string&) { return std::string(kNo); });
  run.Start();
  run.RunFor(300s);
  EXPECT_EQ(run.ScriptCount(scripts::CustomerListScript()), 11);
  EXPECT_EQ(run.ScriptCount(scripts::PaginationScript(11)), 1);
  EXPECT_EQ(run.window->PageNumber, 11);
  EXPECT_EQ(run.window->GreetingsSent, 0);
  EXPECT_NE(run.window->StopReason().find("第 11 页"), std::string::npos);
  EXPECT_EQ(run.callbacks, 1);
}

TEST(OpenWindowTest, ResultsThatAreNoCandidateListGiveNoCandidates) {
  struct Case {
    const char* answer;
    bool stops;  // the list cannot be read at all
  } cases[] = {
      {"null", false}, {"\"[]\"", false}, {"[{\"href\":1,\"userid\":\"a\"},{\"userid\":\"b\"},7]", false},
      {"\"[{\\\"href\\\":\"", true}, {"not json", true},
  };
  for (const Case& c : cases) {
    FinderRun run;
    run.lists = {c.answer};
    run.service->SetAnswer([](const std::string&) { return std::string(kOk); });
    run.Start();
    run.RunFor(5s);
    EXPECT_TRUE(run.service->Requests().empty()) << c.answer;
    EXPECT_EQ(!run.window->Running, c.stops) << c.answer;
    if (!c.stops) {
      run.RunFor(5s);
      EXPECT_EQ(run.window->PageNumber, 2) << c.answer;
    }
  }
}

TEST(OpenWindowTest, TheConfigurationGivesTheTwoTexts) {
  struct Case {
    const char* text;
    bool ok;
    const char* title;
    const char* greeting;
  } cases[] = {
      {R"({"zdzkkey":"T","zdzkkey2":"G"})", true, "T", "G"},
      {"\xEF\xBB\xBF{}", false, "", ""},  // the reader removes a byte-order mark; here it stays
      {R"({"zdzkkey2":"only"})", true, "", "only"},
      {R"({"zdzkkey":5,"zdzkkey2":"G"})", false, "", "G"},
      {"[1]", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    FinderRun run;
    EXPECT_EQ(run.window->ReadConfig(c.text), c.ok) << c.text;
    EXPECT_EQ(run.window->ProductTitle, c.title) << c.text;
    EXPECT_EQ(run.window->Greeting, c.greeting) << c.text;
  }
}

}  // namespace
