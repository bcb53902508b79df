#include "automation/web_view_task_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/open_window_zdh.h"
#include "platform/sim/sim_dispatcher.h"
#include "platform/sim/sim_web_view.h"

using namespace std::chrono_literals;
using ZorvWeb::OpenWindowZDH;
using ZorvWeb::WebViewTaskPage;
using ZorvWeb::platform::Fail;
using ZorvWeb::platform::Result;
using ZorvWeb::platform::Task;
using ZorvWeb::platform::ViewPlacement;
using ZorvWeb::platform::sim::SimCall;
using ZorvWeb::platform::sim::SimDispatcher;
using ZorvWeb::platform::sim::SimWebView;

namespace {

// The view gets an empty environment pointer, as no browser stands behind it here. Each member is
// built from the one above it, so the declaration order must stay.
class WebViewTaskPageTest : public ::testing::Test {
 protected:
  SimDispatcher d_;
  std::shared_ptr<SimWebView> view_ = std::make_shared<SimWebView>(
      d_, ViewPlacement::HiddenTaskView, std::weak_ptr<ZorvWeb::platform::sim::SimBrowserEnvironment>());
  WebViewTaskPage page_{view_};

  // Runs the script through the page and the dispatcher until it is answered.
  std::optional<std::string> Run(const std::string& script) {
    Task<std::optional<std::string>> call = page_.RunScript(script);
    d_.RunUntilIdle();
    EXPECT_TRUE(call.Done());
    return call.Done() ? call.Result() : std::optional<std::string>("<pending>");
  }
};

// The page does not judge addresses itself: even the empty one is handed to the view, and the
// view's refusal comes back as false.
TEST_F(WebViewTaskPageTest, NavigateHandsTheAddressToTheViewAndReportsARefusal) {
  struct Case {
    std::string uri;
    bool started;
  } cases[] = {
      {"http://127.0.0.1:8080/list?page=2", true},
      {"https://market.test/", true},
      {"", false},
      {"not an address", false},
  };
  for (const Case& c : cases) {
    view_->ClearCalls();
    EXPECT_EQ(page_.Navigate(c.uri), c.started) << c.uri;
    EXPECT_EQ(view_->CallsOf("Navigate"), (std::vector<SimCall>{{"Navigate", {c.uri}}})) << c.uri;
  }
  // A well-formed address can be refused too, and the reason text is reduced to false.
  view_->FailNext("Navigate", "the browser said no");
  EXPECT_FALSE(page_.Navigate("https://market.test/"));
}

// A script that throws arrives as the text "null", while a call that fails arrives as nullopt. A
// run depends on this difference, since it goes on after the first and ends on the second.
TEST_F(WebViewTaskPageTest, RunScriptGivesTheViewsJsonTextAndNulloptWhenTheCallFails) {
  view_->SetScriptResult("items()", std::string(R"(["a","b"])"));
  view_->SetScriptResult("thrower()", std::string("null"));
  view_->SetScriptResult("broken()", Result<std::string>(Fail("Runtime.evaluate failed")));
  EXPECT_EQ(Run("items()"), R"(["a","b"])");
  EXPECT_EQ(Run("thrower()"), "null");
  EXPECT_EQ(Run("broken()"), std::nullopt);
  view_->FailNext("ExecuteScript", "the target crashed");
  EXPECT_EQ(Run("items()"), std::nullopt);
  // Both failed calls are in the count, so the page did pass them on to the view.
  EXPECT_EQ(view_->CountOf("ExecuteScript"), 4u);
}

TEST_F(WebViewTaskPageTest, AClosedViewRefusesEverythingWithoutBeingCalled) {
  view_->Close();
  // Drops whatever Close itself recorded, so the empty log at the end speaks for Navigate and
  // RunScript alone.
  view_->ClearCalls();
  EXPECT_FALSE(page_.Navigate("https://market.test/"));
  EXPECT_EQ(Run("1"), std::nullopt);
  EXPECT_TRUE(view_->Calls().empty());
}

// The answer travels through the dispatcher, so the call is still open here, and the view closes
// before the answer can be delivered.
TEST_F(WebViewTaskPageTest, AViewThatClosesWhileItsScriptRunsGivesNullopt) {
  view_->SetScriptResult("slow()", std::string("true"));
  Task<std::optional<std::string>> call = page_.RunScript("slow()");
  ASSERT_FALSE(call.Done());
  view_->CloseFromBrowser();
  d_.RunUntilIdle();
  ASSERT_TRUE(call.Done());
  EXPECT_EQ(call.Result(), std::nullopt);
}

// The page is still alive when watch is found expired, so it holds no lasting share in the view.
// With the view gone, later calls behave as they do on a closed one.
TEST_F(WebViewTaskPageTest, ThePageDoesNotKeepADroppedViewAlive) {
  std::weak_ptr<SimWebView> watch = view_;
  Task<std::optional<std::string>> call = page_.RunScript("1");
  view_->Close();
  view_.reset();  // the owner lets go while the script is still on its way
  d_.RunUntilIdle();
  ASSERT_TRUE(call.Done());
  EXPECT_EQ(call.Result(), std::nullopt);
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(page_.Navigate("https://market.test/"));
  EXPECT_EQ(Run("1"), std::nullopt);
}

// The navigation runs at 4 s and first() at 6 s, so at 7 s the run is in the wait after first().
// When that wait ends, second() is refused without reaching the view and the run stops, with the O
// and the first J counted.
TEST_F(WebViewTaskPageTest, ARunEndsWhenTheViewClosesMidwayAndStillClosesTheWindow) {
  OpenWindowZDH window(d_);
  int closes = 0;
  window.SetCloseHook([&] { ++closes; });
  window.Running = true;
  window.TaskKey = "DSKEY";
  window.ParseTaskScript("O|2|https://market.test/a\nJ|2|first()\nJ|2|second()\nO|2|https://market.test/b");
  window.ApplyStepBudget();
  Task<void> run = window.RunTaskScript(page_);
  d_.RunFor(7s);  // past the start wait, the navigation and the first script
  view_->CloseFromBrowser();
  d_.RunUntilEmpty();
  ASSERT_TRUE(run.Done());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(view_->CallsOf("Navigate"), (std::vector<SimCall>{{"Navigate", {"https://market.test/a"}}}));
  EXPECT_EQ(view_->CallsOf("ExecuteScript"), (std::vector<SimCall>{{"ExecuteScript", {"first()"}}}));
  EXPECT_EQ(window.StepCount, 2u);
}

// A page stuck in a script never answers, so the run must watch Running while it waits for the
// page and not only between steps. The page sits in a unique_ptr so that it can be destroyed while
// its script is still held.
TEST_F(WebViewTaskPageTest, ClearingRunningEndsARunThatWaitsOnThePageAtOnce) {
  OpenWindowZDH window(d_);
  std::optional<long long> closed_at_ms;
  window.SetCloseHook([&] { closed_at_ms = d_.Elapsed().count(); });
  window.Running = true;
  window.TaskKey = "DSKEY";
  window.ParseTaskScript("J|0|while (true) {}\nJ|0|after()");
  window.ApplyStepBudget();
  auto page = std::make_unique<WebViewTaskPage>(view_);
  view_->HoldScripts(true);  // the page never answers
  Task<void> run = window.RunTaskScript(*page);
  d_.RunFor(60s);
  ASSERT_FALSE(run.Done());
  ASSERT_EQ(view_->HeldScripts(), 1u);

  window.Running = false;  // what the task window's first close does
  const long long cleared_at_ms = d_.Elapsed().count();
  d_.RunFor(100ms);
  EXPECT_TRUE(run.Done()) << "the run no longer waits for the page";
  ASSERT_TRUE(d_.RunUntil([&] { return closed_at_ms.has_value(); }, 10s));
  EXPECT_LE(*closed_at_ms, cleared_at_ms + 100 + 3000) << "and the window closes three seconds later";
  // The step was abandoned without an answer, so it is not counted.
  EXPECT_EQ(window.StepCount, 0u);

  // The window lets its page go; the answer that comes later reaches nobody.
  page.reset();
  // The held answer is let out after its page is gone, and after() must still not be called.
  view_->ReleaseScripts();
  d_.RunUntilEmpty();
  EXPECT_EQ(view_->CallsOf("ExecuteScript"), (std::vector<SimCall>{{"ExecuteScript", {"while (true) {}"}}}));
}

}  // namespace

namespace {

TEST(WebViewTaskPageReports, CompletedNavigationsReachThePageWithTheirSuccessWhileItLives) {
  SimDispatcher d;
  auto view = std::make_shared<SimWebView>(d, ViewPlacement::HiddenTaskView,
                                           std::weak_ptr<ZorvWeb::platform::sim::SimBrowserEnvironment>());
  view->SetAutoCompleteNavigations(false);
  std::vector<bool> seen;
  {
    WebViewTaskPage page(view);
    page.NavigationCompleted().Add([&](bool ok) { seen.push_back(ok); });
    view->CompleteNavigation({true, 200, {}});
    view->CompleteNavigation({false, 0, "net::ERR_CONNECTION_REFUSED"});
  }
  // The page is gone: the view no longer calls into it.
  view->CompleteNavigation({true, 200, {}});
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_TRUE(view->NavigationCompleted().Empty());
}

}  // namespace
