// A task script with an item loop driving real Chromium over pages served on 127.0.0.1. The
// interpreter's waits are real seconds here, so the script keeps its waits short.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/open_window_zdh.h"
#include "automation/web_view_task_page.h"
#include "browser_fixture.h"

using namespace std::chrono_literals;
using ZorvWeb::OpenWindowZDH;
using ZorvWeb::WebViewTaskPage;
using ZorvWeb::testing::BrowserFixture;
using ZorvWeb::testing::HttpReply;

namespace {

// Stands in for the page helper's two queue functions, over the origin's localStorage, and
// gives the task's scripts a place to write what they saw.
constexpr const char* kQueueFixture = R"(
window.vrelk_SaveItemList = function (key, script) {
  const list = (new Function('return (' + script + ')'))();
  localStorage.setItem(key, JSON.stringify(list));
  return list.length;
};
window.vrelk_ReadOneItem = function (key) {
  let list = null;
  try { list = JSON.parse(localStorage.getItem(key)); } catch (e) {}
  if (!Array.isArray(list) || list.length === 0) return null;
  const first = list.shift();
  localStorage.setItem(key, JSON.stringify(list));
  return first;
};
window.testRecord = function (text) {
  const log = JSON.parse(localStorage.getItem('testlog') || '[]');
  log.push(text);
  localStorage.setItem('testlog', JSON.stringify(log));
  return log.length;
};
)";

HttpReply Page(const std::string& title, const std::string& body) {
  return {200, "text/html; charset=utf-8", "<title>" + title + "</title><body>" + body + "</body>", {}};
}

// The page paths the server was asked for, in order, leaving out what the browser asks by
// itself (the site icon).
std::vector<std::string> PagesSeen(const ZorvWeb::testing::TestHttpServer& server) {
  std::vector<std::string> out;
  for (const auto& request : server.Requests()) {
    if (request.target != "/favicon.ico") out.push_back(request.target);
  }
  return out;
}

// A task window set to run `script` over the page queue `key`, counting how often it closes.
struct TaskRun {
  OpenWindowZDH window;
  int closes = 0;
  TaskRun(ZorvWeb::platform::Dispatcher& dispatcher, const char* key, const std::string& script)
      : window(dispatcher) {
    window.SetCloseHook([this] { ++closes; });
    window.Running = true;
    window.TaskKey = key;
    window.ParseTaskScript(script);
    window.ApplyStepBudget();
  }
};

TEST(TaskScriptBrowser, AnItemLoopOpensEveryQueuedAddressAndRunsItsChildScriptThere) {
  BrowserFixture f;
  auto& server = f.Server();
  server.Route("/list", Page("list", "<a class=item href=/item/a>a</a><a class=item href=/item/b>b</a>"));
  server.Route("/item/a", Page("A", "<p>a</p>"));
  server.Route("/item/b", Page("B", "<p>b</p>"));
  server.Route("/item/c", Page("C", "<p>c</p>"));

  auto env = f.Launch(f.NewFolder("task"));
  ASSERT_TRUE(env);
  std::shared_ptr<ZorvWeb::platform::WebView> view = f.NewView(*env);
  ASSERT_TRUE(view);
  auto added = f.Await(view->AddScriptToExecuteOnDocumentCreated(kQueueFixture));
  ASSERT_TRUE(added) << added.ErrorText();

  // The J adds a third link, so the L's expression shows that it ran on the page first. The
  // child script's text holds "|", which belongs to it. One second after each navigation is
  // ample for a page from this machine.
  const std::string script =
      "T|-1\n"
      "O|1|" +
      server.Url("/list") +
      "\n"
      "J|0|document.body.insertAdjacentHTML('beforeend', '<a class=item href=/item/c>c</a>')\n"
      "# the queue: every item link of the page, as absolute addresses\n"
      "L|0|[...document.querySelectorAll('a.item')].map(a => a.href)\n"
      "LO|1|\n"
      "LJ|0|testRecord(location.pathname + '|' + document.title)\n"
      "J|0|testRecord('end ' + location.pathname)\n";

  TaskRun task(f.Dispatcher(), "CJKEY", script);
  OpenWindowZDH& window = task.window;
  ASSERT_EQ(window.Commands.size(), 5u);
  ASSERT_EQ(window.Commands.at(3).Children.size(), 2u);
  WebViewTaskPage page(view);
  f.Await(window.RunTaskScript(page), 90s);

  EXPECT_EQ(PagesSeen(server), (std::vector<std::string>{"/list", "/item/a", "/item/b", "/item/c"}));
  EXPECT_EQ(f.Eval(*view, "location.pathname"), "\"/item/c\"");
  EXPECT_EQ(f.Eval(*view, "localStorage.getItem('testlog')"),
            R"("[\"/item/a|A\",\"/item/b|B\",\"/item/c|C\",\"end /item/c\"]")");
  EXPECT_EQ(f.Eval(*view, "localStorage.getItem('CJKEY')"), R"("[]")");
  // T, O, J, the L, its two children for each of three items, and the last J.
  EXPECT_EQ(window.StepCount, 11u);
  EXPECT_FALSE(window.Running);
  // The window closes three seconds after the run.
  EXPECT_TRUE(f.RunUntil([&] { return task.closes == 1; }));
  view->Close();
  f.Await(env->Close());
}

TEST(TaskScriptBrowser, ClosingTheViewWhileAScriptRunsEndsTheRun) {
  BrowserFixture f;
  auto& server = f.Server();
  server.Route("/busy", Page("busy", "<p>busy</p>"));
  server.Route("/started", {200, "text/plain", "ok", {}});

  auto env = f.Launch(f.NewFolder("closing"));
  ASSERT_TRUE(env);
  std::shared_ptr<ZorvWeb::platform::WebView> view = f.NewView(*env);
  ASSERT_TRUE(view);

  // The script tells the server it has started, then keeps the page busy for a while.
  const std::string script =
      "O|1|" + server.Url("/busy") +
      "\n"
      "J|0|(() => { const x = new XMLHttpRequest(); x.open('GET', '/started', false); "
      "x.send(); const end = Date.now() + 5000; while (Date.now() < end) {} return 1; })()\n"
      "O|0|" +
      server.Url("/after") + "\n";
  TaskRun task(f.Dispatcher(), "DSKEY", script);
  OpenWindowZDH& window = task.window;
  ZorvWeb::platform::Task<void> run;
  {
    WebViewTaskPage page(view);
    run = window.RunTaskScript(page);
    ASSERT_TRUE(f.RunUntil([&] { return !server.RequestsFor("/started").empty(); }, 60s));
    view->Close();
    view.reset();
    EXPECT_TRUE(f.RunUntil([&] { return run.Done(); }, 60s));
  }
  EXPECT_TRUE(f.RunUntil([&] { return task.closes == 1; }));
  EXPECT_TRUE(server.RequestsFor("/after").empty());
  EXPECT_EQ(window.StepCount, 1u);
  f.Await(env->Close());
}

TEST(TaskScriptBrowser, DialogsOfTheTaskPageDoNotHoldTheRun) {
  BrowserFixture f;
  auto& server = f.Server();
  // The page asks as soon as it loads, and the task's scripts ask again.
  server.Route("/ask", Page("ask", "<script>alert('loaded'); window.early = confirm('stay?');</script>"));

  auto env = f.Launch(f.NewFolder("dialogs"));
  ASSERT_TRUE(env);
  std::shared_ptr<ZorvWeb::platform::WebView> view = f.NewView(*env);
  ASSERT_TRUE(view);
  ASSERT_TRUE(f.Await(view->AddScriptToExecuteOnDocumentCreated(kQueueFixture)));

  // The run waits, a second at a time, until the page has loaded (and asked).
  const std::string script =
      "T|-1\n"
      "O|0|" +
      server.Url("/ask") +
      "\n"
      "J|1|0\n"
      "RF|2|window.early !== undefined\n"
      "J|0|alert('hello')\n"
      "J|0|testRecord('early ' + window.early + ', confirm ' + confirm('sure?'))\n"
      "J|0|testRecord('prompt ' + prompt('name?', 'x'))\n"
      "J|0|testRecord('end')\n";
  TaskRun task(f.Dispatcher(), "DSKEY", script);
  OpenWindowZDH& window = task.window;
  WebViewTaskPage page(view);
  f.Await(window.RunTaskScript(page), 90s);

  EXPECT_EQ(f.Eval(*view, "localStorage.getItem('testlog')"),
            R"("[\"early false, confirm false\",\"prompt null\",\"end\"]")");
  EXPECT_GE(window.StepCount, 8u);
  EXPECT_FALSE(window.Running);
  EXPECT_TRUE(f.RunUntil([&] { return task.closes == 1; }));
  view->Close();
  f.Await(env->Close());
}

}  // namespace
