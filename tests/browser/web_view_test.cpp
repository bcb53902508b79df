// One browser per suite; each test gets its own page in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "browser_fixture.h"
#include "platform/chromium/chromium_environment.h"
#include "platform/chromium/chromium_web_view.h"

using namespace std::chrono_literals;
using namespace ZorvWeb::platform;
using ZorvWeb::testing::BrowserFixture;
using ZorvWeb::testing::HttpReply;

namespace {

using WebViewBrowser = ZorvWeb::testing::OneBrowserPerSuite;

TEST_F(WebViewBrowser, DocumentScriptsRunInTheirOrderBeforeThePagesOwnScript) {
  // The page copies the array with slice() at the moment its own script runs, so entries pushed
  // later would not show in pageSaw. If no document script had run before it, the copy would be an
  // empty array.
  S().Route("/order",
            {200, "text/html", "<script>window.pageSaw = (window.order || []).slice();</script>", {}});
  // Built as the compact JSON text that Eval gives for an array: "[0,1,2" and so on up to "11]".
  std::string expected = "[";
  for (int i = 0; i < 12; ++i) {  // past ten, where text order and number order differ
    auto added = F().Await(view_->AddScriptToExecuteOnDocumentCreated(
        "(window.order = window.order || []).push(" + std::to_string(i) + ");"));
    ASSERT_TRUE(added) << added.ErrorText();
    expected += (i ? "," : "") + std::to_string(i);
  }
  expected += "]";
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/order")));
  EXPECT_EQ(F().Eval(*view_, "window.pageSaw"), expected);
  EXPECT_EQ(F().Eval(*view_, "typeof window.chrome.webview.postMessage"), "\"function\"");
}

TEST_F(WebViewBrowser, ExecuteScriptGivesJsonTextAndNullForWhatJsonCannotHold) {
  S().Route("/blank", {200, "text/html", "<p>x</p>", {}});
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/blank")));
  // The expected values are JSON text, so a string result keeps its quotes and escapes. The "var
  // v" case shows that a script may be several statements, whose last value is the result: 2 + 1
  // gives 3. An undefined value, a thrown error, NaN and an object that contains itself all come
  // out as null.
  struct Case {
    const char* script;
    const char* json;
  } cases[] = {
      {"({a: 1, b: 'x', c: [true, null]})", R"({"a":1,"b":"x","c":[true,null]})"},
      {"'text \"quoted\" 中文'", R"("text \"quoted\" 中文")"},
      {"6 * 7", "42"},
      {"1.5", "1.5"},
      {"undefined", "null"},
      {"throw new Error('boom')", "null"},
      {"NaN", "null"},
      {"var v = 2; v + 1", "3"},
      {"(() => { const o = {}; o.self = o; return o; })()", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(F().Eval(*view_, c.script), c.json) << c.script;
}

TEST_F(WebViewBrowser, MessagesGoBothWaysAndOnlyTheTopDocumentCounts) {
  S().Route("/frame",
            {200, "text/html", "<script>window.chrome.webview.postMessage('from frame');</script>", {}});
  S().Route("/messages", {200,
                          "text/html",
                          "<iframe src='/frame'></iframe><script>"
                          "window.chrome.webview.addEventListener('message', e => { window.got = e.data; });"
                          "</script>",
                          {}});
  std::vector<WebMessageReceivedArgs> seen;
  // Added before the navigation, so that a message from the frame would land in seen if the view
  // raised it. The loop over seen further down checks that none did.
  view_->WebMessageReceived().Add([&](const WebMessageReceivedArgs& a) { seen.push_back(a); });
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/messages")));
  // 1 << 20 is 1,048,576 characters, the same length as the text the page posts, to show that a
  // long message arrives uncut.
  std::string big(1 << 20, 'x');
  // Four messages in a fixed order: an object, a text, the long text and a 1 wrapped in 100
  // arrays. The closing 0 gives the script a plain result, separate from the messages, which
  // arrive through the event.
  ASSERT_EQ(F().Eval(*view_,
                     "window.chrome.webview.postMessage({kind: 1}); "
                     "window.chrome.webview.postMessage('qudogaochuizi 你好'); "
                     "window.chrome.webview.postMessage('x'.repeat(1 << 20)); "
                     "let deep = 1; for (let i = 0; i < 100; ++i) deep = [deep]; "
                     "window.chrome.webview.postMessage(deep); 0"),
            "0");
  // The script's result does not say that the messages have been delivered, so the test waits for
  // all four before it reads them by index.
  ASSERT_TRUE(F().RunUntil([&] { return seen.size() >= 4; }));
  EXPECT_EQ(seen[3].json, std::string(100, '[') + "1" + std::string(100, ']'));
  // text is set only when the page posted a string; for the object there is just its JSON form.
  EXPECT_FALSE(seen[0].text.has_value());
  EXPECT_EQ(seen[0].json, R"({"kind":1})");
  EXPECT_EQ(seen[1].text.value_or(""), "qudogaochuizi 你好");
  EXPECT_EQ(seen[2].text.value_or(""), big);
  EXPECT_EQ(seen[1].source, S().Url("/messages"));
  for (const auto& m : seen) EXPECT_NE(m.text.value_or(""), "from frame");

  // The binding's name is known only to the Chromium class, hence the cast. A page script that
  // asks for that name must get undefined.
  auto* chromium_view = dynamic_cast<chromium::ChromiumWebView*>(view_.get());
  ASSERT_NE(chromium_view, nullptr);
  EXPECT_EQ(F().Eval(*view_, "typeof window['" + chromium_view->BindingName() + "']"), "\"undefined\"");
  // The shim leaves no name of its own on the window, enumerable or not.
  EXPECT_EQ(F().Eval(*view_, "Object.getOwnPropertyNames(window).filter(n => n.startsWith('__zwv')).length"), "0");

  // The quotes and the closing script tag would break a message pasted unescaped into script or
  // markup; the page must receive them as plain characters.
  ASSERT_TRUE(view_->PostWebMessageAsString("scjjson-{\"a\":\"</script>\"}"));
  // The expression turns a window.got that is not yet set into null, so the loop goes on until the
  // listener has stored the message.
  ASSERT_TRUE(F().RunUntil([&] { return F().Eval(*view_, "window.got || null") != "null"; }));
  EXPECT_EQ(F().Eval(*view_, "window.got"), R"("scjjson-{\"a\":\"</script>\"}")");
}

TEST_F(WebViewBrowser, ResponseHeadersOfEveryResponseAreRaised) {
  S().Route("/with-header", {200, "text/html", "<p>h</p>", {{"x-air-pt-value", "user \"42\""}}});
  std::string value;
  int status = 0;
  view_->WebResourceResponseReceived().Add([&](const WebResourceResponseReceivedArgs& a) {
    // The event is raised for other responses too, such as the site icon, so the address picks out
    // the page's own.
    if (a.uri == S().Url("/with-header")) {
      // Asked for in upper case although the route sends it in lower case, so the lookup has to
      // ignore case.
      value = HeaderValue(a, "X-AIR-PT-VALUE");
      status = a.status;
    }
  });
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/with-header")));
  EXPECT_EQ(value, "user \"42\"");
  EXPECT_EQ(status, 200);
}

TEST_F(WebViewBrowser, ANewWindowIsCaughtClosedAndHandedToTheHandler) {
  S().Route("/opener",
            {200,
             "text/html",
             "<a id=l href='/popup' target='_blank' "
             "style='position:absolute;left:0;top:0;width:200px;height:200px;display:block'>open</a>",
             {}});
  S().Route("/popup", {200, "text/html", "<title>popup</title><p>popup</p>", {}});
  std::vector<std::string> asked;
  // Marking the request handled tells the view that the handler deals with the address. The
  // handler then loads it in the same view, which is why the test waits for this view's Source to
  // become the popup's address.
  view_->NewWindowRequested().Add([&](NewWindowRequestedArgs& a) {
    asked.push_back(a.uri);
    a.handled = true;
    (void)view_->Navigate(a.uri);
  });
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/opener")));
  // The link covers 0 to 200 in both directions, so a click at (50, 50) lands on it.
  F().ClickAt(*view_, 50, 50);
  ASSERT_TRUE(F().RunUntil([&] { return view_->Source() == S().Url("/popup"); }));
  EXPECT_EQ(asked, std::vector<std::string>{S().Url("/popup")});
  // The window itself was closed: no page opened by this view is left in the browser.
  auto* env = dynamic_cast<chromium::ChromiumEnvironment*>(env_.get());
  auto* own = dynamic_cast<chromium::ChromiumWebView*>(view_.get());
  ASSERT_TRUE(env && own);
  // Chromium names the opener in a target's openerId, so a target carrying this view's id is a
  // popup still open. Closing takes a moment and the call itself may fail; in both cases the
  // condition is false and is tried again.
  ASSERT_TRUE(F().RunUntil([&] {
    auto targets = F().Await(env->Connection()->Call("Target.getTargets"));
    if (!targets) return false;
    for (const auto& t : targets.Value().at("targetInfos").as_array()) {
      const auto* opener = t.as_object().if_contains("openerId");
      if (opener && opener->as_string() == own->TargetId()) return false;
    }
    return true;
  }));
}

TEST_F(WebViewBrowser, UserAgentOverrideWithClientHintsIsWhatThePageSees) {
  S().Route("/ua", {200, "text/html", "<p>ua</p>", {}});
  const std::string ua =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/138.0.0.0 Safari/537.36 Edg/138.0.0.0";
  boost::json::object params{
      {"userAgent", ua},
      {"platform", "Windows"},
      {"userAgentMetadata",
       {{"brands", boost::json::array{{{"brand", "Microsoft Edge"}, {"version", "138"}},
                                      {{"brand", "Chromium"}, {"version", "138"}}}},
        {"fullVersion", "138.0.0.0"},
        {"platform", "Windows"},
        {"platformVersion", "10.0.0"},
        {"architecture", "x86_64"},
        {"model", ""},
        {"mobile", false}}}};
  // Set before the navigation, so that the page request already carries the new agent and the
  // server's log can be compared with what the page reads.
  auto set = F().Await(
      view_->CallDevToolsProtocolMethod("Emulation.setUserAgentOverride", boost::json::serialize(params)));
  ASSERT_TRUE(set) << set.ErrorText();
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/ua")));
  // Eval returns JSON text, so the plain agent string is serialized to get the same quotes and
  // escapes.
  EXPECT_EQ(F().Eval(*view_, "navigator.userAgent"), boost::json::serialize(boost::json::value(ua)));
  EXPECT_EQ(F().Eval(*view_, "navigator.userAgentData.platform"), "\"Windows\"");
  EXPECT_EQ(F().Eval(*view_, "navigator.userAgentData.mobile"), "false");
  EXPECT_EQ(F().Eval(*view_, "navigator.userAgentData.brands.map(b => b.brand + '/' + b.version).join(',')"),
            "\"Microsoft Edge/138,Chromium/138\"");
  auto seen = S().RequestsFor("/ua");
  ASSERT_FALSE(seen.empty());
  // back() is the latest request for the path, the one made by the navigation above.
  EXPECT_EQ(seen.back().headers["user-agent"], ua);
  // An unknown protocol method comes back as a failed result that the caller can test.
  auto error = F().Await(view_->CallDevToolsProtocolMethod("No.suchMethod", "{}"));
  EXPECT_FALSE(error);
}

TEST_F(WebViewBrowser, NavigationIsCheckedReportsFailuresAndWalksTheHistory) {
  // Text that is not an address is refused by the return value, without waiting for a navigation
  // to fail.
  EXPECT_FALSE(view_->Navigate("no address at all"));
  S().Route("/one", {200, "text/html", "<title>one</title>", {}});
  S().Route("/two", {200, "text/html", "<title>two</title>", {}});
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/one")));
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/two")));
  // The history state may follow the end of the navigation a little later, so it is polled.
  ASSERT_TRUE(F().RunUntil([&] { return view_->CanGoBack(); }));
  EXPECT_FALSE(view_->CanGoForward());
  int completed = 0;
  // Added after the two page loads, so the count covers the history moves alone: 1 after GoBack, 2
  // after GoForward.
  auto token = view_->NavigationCompleted().Add([&](const NavigationCompletedArgs&) { ++completed; });
  view_->GoBack();
  ASSERT_TRUE(F().RunUntil(
      [&] { return completed == 1 && view_->Source() == S().Url("/one") && view_->CanGoForward(); }));
  view_->GoForward();
  ASSERT_TRUE(F().RunUntil([&] { return completed == 2 && view_->Source() == S().Url("/two"); }));
  // Removed before the failing navigation at the end, which would otherwise be counted as well.
  view_->NavigationCompleted().Remove(token);
  ASSERT_TRUE(F().RunUntil([&] { return view_->DocumentTitle() == "two"; }));
  // Nothing listens on port 9 of this machine.
  EXPECT_FALSE(F().NavigateAndWait(*view_, "http://127.0.0.1:9/"));
}

TEST_F(WebViewBrowser, DocumentScriptsAndOverridesReachFramesInOtherProcesses) {
  // The page and its frame use the same port but different hosts. Chromium can therefore run the
  // frame in a process of its own, where the script and the agent have to be applied separately.
  S().Route("/top", {200,
                     "text/html",
                     "<script>window.addEventListener('message', e => { window.report = e.data; });</script>"
                     "<iframe src='http://" +
                         std::string(ZorvWeb::testing::kOtherSite) + ":" + std::to_string(S().Port()) +
                         "/cross'></iframe>",
                     {}});
  // The frame reports by postMessage because a page of another site cannot read its variables. Had
  // the document script not reached the frame, the report would begin with "undefined|" in place
  // of "yes|".
  S().Route("/cross",
            {200,
             "text/html",
             "<script>parent.postMessage(String(window.marked) + '|' + navigator.userAgent, '*');</script>",
             {}});
  ASSERT_TRUE(F().Await(view_->AddScriptToExecuteOnDocumentCreated("window.marked = 'yes';")));
  view_->SetUserAgent("ZorvTest/1.0");
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/top")));
  ASSERT_TRUE(F().RunUntil([&] { return F().Eval(*view_, "window.report || null") != "null"; }));
  EXPECT_EQ(F().Eval(*view_, "window.report"), "\"yes|ZorvTest/1.0\"");
}

TEST_F(WebViewBrowser, ScreencastFramesArriveAndTypedChineseReachesTheField) {
  S().Route("/type", {200, "text/html", "<input id=f autofocus style='font-size:40px'>", {}});
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/type")));
  int frames = 0;
  std::size_t bytes = 0;
  // The callback keeps a count and the size of the latest image. The test later asks for two
  // frames, so a single first picture is not enough, and for more than 100 bytes, so an empty
  // image fails.
  ASSERT_TRUE(view_->Surface()->StartScreencast({}, [&](const ScreencastFrame& f) {
    ++frames;
    bytes = f.image.size();
  }));
  // InsertText names no element; the text goes to whatever has the focus, so the field is focused
  // first.
  ASSERT_EQ(F().Eval(*view_, "document.getElementById('f').focus(); 1"), "1");
  view_->Surface()->InsertText("你好");
  ASSERT_TRUE(
      F().RunUntil([&] { return F().Eval(*view_, "document.getElementById('f').value") == "\"你好\""; }));
  ASSERT_TRUE(F().RunUntil([&] { return frames >= 2; }));
  EXPECT_GT(bytes, 100u);
  // The callback writes to this test's local variables, so the frames are stopped before those go
  // out of scope.
  view_->Surface()->StopScreencast();
}

TEST_F(WebViewBrowser, NavigateToStringShowsTheTextWithTheShim) {
  std::vector<std::string> seen;
  view_->WebMessageReceived().Add(
      [&](const WebMessageReceivedArgs& a) { seen.push_back(a.text.value_or("")); });
  // The script stands before the title element, so document.title is still empty when it runs and
  // the message is just "qudoscj-". That the message arrives at all shows the shim was there
  // before the document's first script.
  ASSERT_TRUE(view_->NavigateToString(
      "<script>window.chrome.webview.postMessage('qudoscj-' + document.title)</script>"
      "<title>收藏</title>"));
  ASSERT_TRUE(F().RunUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen[0], "qudoscj-");
}

TEST_F(WebViewBrowser, DialogsReachTheHandlerWhichAnswersLaterAndWithoutOneNeverBlock) {
  S().Route("/dialogs", {200, "text/html", "<title>dialogs</title>", {}});
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/dialogs")));
  // alert returns undefined, which JSON.stringify writes as null inside an array. The result is
  // itself a string, so Eval encodes it a second time, hence the escaped quotes in the second
  // expected value.
  const char* kAll = "JSON.stringify([alert('a'), confirm('c?'), prompt('p?', 'dflt'), prompt('q?')])";
  // Nobody handles them: alert closed, confirm and prompt cancelled, the script goes on.
  EXPECT_EQ(F().Eval(*view_, kAll), R"("[null,false,null,null]")");

  struct Seen {
    ScriptDialogKind kind;
    std::string message, default_text, uri;
  };
  std::vector<Seen> seen;
  struct Answer {
    bool accept;
    std::string text;
  };
  // Used in the order the dialogs open: alert, confirm, prompt, prompt. The last one is cancelled,
  // so its text is dropped and the page gets null.
  std::vector<Answer> answers = {{true, ""}, {true, ""}, {true, "typed 中文"}, {false, "ignored"}};
  auto token = view_->ScriptDialogOpening().Add([&](const ScriptDialogOpeningArgs& a) {
    seen.push_back({a.kind, a.message, a.default_text, a.uri});
    Answer answer = answers.at(seen.size() - 1);
    // Answered later, from the loop, as a window asking the user would.
    F().Dispatcher().Post([answer, respond = a.answer] {
      respond(answer.accept, answer.text);
      // Gives the opposite answer on purpose: if it counted, confirm would return false and the
      // first prompt null.
      respond(!answer.accept, "a second answer does nothing");
    });
  });
  EXPECT_EQ(F().Eval(*view_, kAll), R"("[null,true,\"typed 中文\",null]")");
  // The handler refers to seen and answers, both local to this test, so it is taken off once the
  // script has finished.
  view_->ScriptDialogOpening().Remove(token);
  ASSERT_EQ(seen.size(), 4u);
  const ScriptDialogKind kinds[] = {ScriptDialogKind::Alert, ScriptDialogKind::Confirm,
                                    ScriptDialogKind::Prompt, ScriptDialogKind::Prompt};
  const char* messages[] = {"a", "c?", "p?", "q?"};
  // A prompt called without a default reports an empty text, as alert and confirm do.
  const char* defaults[] = {"", "", "dflt", ""};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].kind, kinds[i]) << i;
    EXPECT_EQ(seen[i].message, messages[i]) << i;
    EXPECT_EQ(seen[i].default_text, defaults[i]) << i;
    EXPECT_EQ(seen[i].uri, S().Url("/dialogs")) << i;
  }
}

TEST_F(WebViewBrowser, AFileChooserWithoutAHandlerChangesNothingAndOneWithAHandlerGetsTheFile) {
  S().Route("/upload", {200, "text/html",
                        "<input id=f type=file style='position:absolute;left:0;top:0;width:300px;height:100px'>"
                        "<script>f.onclick = () => { window.clicks = (window.clicks || 0) + 1; };"
                        "f.onchange = () => { window.got = [...f.files].map(x => x.name).join(); };</script>",
                        {}});
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/upload")));
  // Nobody answers: nothing is chosen and the page goes on at once.
  F().ClickAt(*view_, 50, 50);
  ASSERT_TRUE(F().RunUntil([&] { return F().Eval(*view_, "window.clicks || 0") == "1"; }));
  EXPECT_EQ(F().Eval(*view_, "[f.files.length, window.got || null]"), "[0,null]");

  const std::string folder = F().NewFolder("upload");
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/chosen.txt";
  std::ofstream(file) << "chosen";
  std::vector<FileChooserMode> modes;
  view_->FileChooserOpening().Add([&](const FileChooserOpeningArgs& a) {
    modes.push_back(a.mode);
    F().Dispatcher().Post([answer = a.answer, file] { answer({file}); });
  });
  F().ClickAt(*view_, 50, 50);
  ASSERT_TRUE(F().RunUntil([&] { return F().Eval(*view_, "window.got || null") != "null"; }));
  EXPECT_EQ(F().Eval(*view_, "window.got"), "\"chosen.txt\"");
  // The first click's chooser may reach the handler too, if its report came in late.
  ASSERT_FALSE(modes.empty());
  for (auto mode : modes) EXPECT_EQ(mode, FileChooserMode::Open);
}

TEST_F(WebViewBrowser, DownloadsStayInTheirFolderWhateverNameThePageSuggests) {
  const std::filesystem::path folder = F().NewFolder("downloads");
  std::filesystem::create_directories(folder / "inner");
  const std::filesystem::path inner = folder / "inner";
  view_->SetDownloadFolder(inner.string());
  std::map<std::string, DownloadArgs> last;
  view_->DownloadChanged().Add([&](const DownloadArgs& a) { last[a.id] = a; });
  const char* names[] = {"../escape.txt", "..\\\\escape2.txt", ".hidden", "  .. spaced.txt"};
  std::string links;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const std::string path = "/file" + std::to_string(i);
    S().Route(path, {200, "text/plain", "content " + std::to_string(i),
                     {{"Content-Disposition", std::string("attachment; filename=\"") + names[i] + "\""}}});
    links += "<a id=l" + std::to_string(i) + " href='" + path + "'>" + path + "</a>";
  }
  S().Route("/downloads", {200, "text/html", links, {}});
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/downloads")));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    ASSERT_EQ(F().Eval(*view_, "l" + std::to_string(i) + ".click(); 0"), "0");
    ASSERT_TRUE(F().RunUntil([&] {
      return std::count_if(last.begin(), last.end(), [](const auto& d) {
               return d.second.state == DownloadState::Completed;
             }) == static_cast<long>(i + 1);
    }));
  }
  std::set<std::string> contents;
  for (const auto& [id, d] : last) {
    SCOPED_TRACE(d.file_name);
    const std::filesystem::path saved(d.path);
    EXPECT_EQ(saved.parent_path(), inner);
    EXPECT_NE(saved.filename().string().front(), '.');
    std::ifstream in(saved);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    contents.insert(text);
  }
  EXPECT_EQ(contents.size(), std::size(names));
  // Nothing landed beside the folder.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path(), inner) << entry.path();
}

TEST_F(WebViewBrowser, DeeplyNestedResultsComeBackWholeOrAsNull) {
  S().Route("/deep", {200, "text/html", "<p>deep</p>", {}});
  ASSERT_TRUE(F().NavigateAndWait(*view_, S().Url("/deep")));
  // Each round wraps the value in an array and an object, two levels at a time, so a depth of 20
  // makes 40 levels.
  auto nested = [](int depth) {
    return "(() => { let v = 1; for (let i = 0; i < " + std::to_string(depth) +
           "; ++i) v = {a: [v]}; return v; })()";
  };
  // Builds the same nesting as JSON text from the inside out: depth 1 gives {"a":[1]}, depth 2
  // gives {"a":[{"a":[1]}]}.
  auto expected = [](int depth) {
    std::string out = "1";
    for (int i = 0; i < depth; ++i) out = "{\"a\":[" + out + "]}";
    return out;
  };
  EXPECT_EQ(F().Eval(*view_, nested(20)), expected(20)) << "40 levels";
  EXPECT_EQ(F().Eval(*view_, nested(140)), expected(140)) << "280 levels";
  // Deeper than the browser sends a message (300 levels), it answers with an error, as for
  // a value JSON cannot hold.
  EXPECT_EQ(F().Eval(*view_, nested(5000)), "null");
  // The view must still answer normally after the result that was too deep.
  EXPECT_EQ(F().Eval(*view_, "1 + 1"), "2");
}

// Starts a browser of its own because the short script limit is part of the fixture's
// configuration, and the suite's shared browser keeps the usual one.
TEST(WebViewTimeLimits, AScriptThatNeverEndsFailsAtTheLimitAndThePageTakesTheNextOne) {
  auto config = BrowserFixture::TestConfig();
  config.script_timeout = 1500ms;
  BrowserFixture f(config);
  f.Server().Route("/loop", {200, "text/html", "<p>loop</p>", {}});
  auto env = f.Launch(f.NewFolder("limits"));
  ASSERT_TRUE(env);
  auto view = f.NewView(*env);
  ASSERT_TRUE(view);
  ASSERT_TRUE(f.NavigateAndWait(*view, f.Server().Url("/loop")));
  // The loop cannot finish by itself, so Await returns only because the 1.5 second limit turns the
  // call into a failed result.
  auto looped = f.Await(view->ExecuteScript("while (true) {}"));
  ASSERT_FALSE(looped);
  EXPECT_NE(looped.ErrorText().find("timed out"), std::string::npos) << looped.ErrorText();
  // The endless script was ended; on a busy machine the first try may still meet the limit.
  EXPECT_TRUE(f.RunUntil([&] { return f.Eval(*view, "6 * 7") == "42"; }, 60s));
  // Reaching the limit ends the script, not the view.
  EXPECT_FALSE(view->IsClosed());
  f.Await(env->Close());
}

}  // namespace
