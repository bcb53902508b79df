#include "platform/sim/sim_web_view.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_browser_environment.h"
#include "platform/sim/sim_dispatcher.h"

using namespace std::chrono_literals;
using namespace ZorvWeb::platform;
using ZorvWeb::platform::sim::SimBrowserEnvironment;
using ZorvWeb::platform::sim::SimBrowserLauncher;
using ZorvWeb::platform::sim::SimCall;
using ZorvWeb::platform::sim::SimDispatcher;
using ZorvWeb::platform::sim::SimWebView;

namespace {

class SimBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = Launch("/profiles/1");
    ASSERT_TRUE(env_);
    auto make = [this]() -> Task<void> {
      auto v = co_await env_->CreateView(ViewPlacement::TabSlot);
      if (v) view_ = std::static_pointer_cast<SimWebView>(v.Value());
    };
    auto t = make();
    d_.RunUntilIdle();
    ASSERT_TRUE(view_);
  }

  std::shared_ptr<SimBrowserEnvironment> Launch(const std::string& folder, std::string* error = nullptr) {
    std::shared_ptr<SimBrowserEnvironment> out;
    auto launch = [&]() -> Task<void> {
      EnvironmentOptions options;
      options.user_data_folder = folder;
      options.browser_extensions_enabled = true;
      auto r = co_await launcher_.CreateEnvironment(std::move(options));
      if (r) {
        out = std::static_pointer_cast<SimBrowserEnvironment>(r.Value());
      } else if (error) {
        *error = r.ErrorText();
      }
    };
    auto t = launch();
    d_.RunUntilIdle();
    return out;
  }

  template <class T>
  T Await(Task<T> task) {
    d_.RunUntilIdle();
    EXPECT_TRUE(task.Done());
    return task.Result();
  }

  SimDispatcher d_;
  SimBrowserLauncher launcher_{d_};
  std::shared_ptr<SimBrowserEnvironment> env_;
  std::shared_ptr<SimWebView> view_;
};

TEST_F(SimBrowser, RecordsEveryCallWithItsArgumentsInOrder) {
  ASSERT_TRUE(view_->Navigate("https://a.example/"));
  auto script = Await(view_->AddScriptToExecuteOnDocumentCreated("one()"));
  ASSERT_TRUE(script);
  auto dev = Await(view_->CallDevToolsProtocolMethod("Network.enable", "{}"));
  ASSERT_TRUE(dev);
  view_->SetUserAgent("UA/1");
  ASSERT_TRUE(view_->PostWebMessageAsString("scjjson-x"));
  EXPECT_EQ(view_->Calls(), (std::vector<SimCall>{{"Navigate", {"https://a.example/"}},
                                                  {"AddScriptToExecuteOnDocumentCreated", {"one()"}},
                                                  {"CallDevToolsProtocolMethod", {"Network.enable", "{}"}},
                                                  {"SetUserAgent", {"UA/1"}},
                                                  {"PostWebMessageAsString", {"scjjson-x"}}}));
  EXPECT_EQ(view_->DocumentScripts(), std::vector<std::string>{"one()"});
  EXPECT_EQ(view_->UserAgent(), "UA/1");
}

TEST_F(SimBrowser, AWorkerScriptIsADocumentScriptAlsoKeptForWorkers) {
  ASSERT_TRUE(Await(view_->AddScriptToExecuteOnDocumentCreated("page()")));
  ASSERT_TRUE(Await(view_->AddScriptToExecuteOnDocumentAndWorkerCreated("both()")));
  EXPECT_EQ(view_->DocumentScripts(), (std::vector<std::string>{"page()", "both()"}));
  EXPECT_EQ(view_->WorkerScripts(), std::vector<std::string>{"both()"});
  EXPECT_EQ(view_->CountOf("AddScriptToExecuteOnDocumentAndWorkerCreated"), 1u);
}

TEST_F(SimBrowser, AnswersScriptsFromATableThenAFunctionAndDefaultsToNull) {
  view_->SetScriptResult("1+1", std::string("2"));
  EXPECT_EQ(Await(view_->ExecuteScript("1+1")).Value(), "2");
  EXPECT_EQ(Await(view_->ExecuteScript("unknown()")).Value(), "null");
  view_->SetScriptHandler([](const std::string& s) -> Result<std::string> { return "\"" + s + "\""; });
  EXPECT_EQ(Await(view_->ExecuteScript("x")).Value(), "\"x\"");
  view_->FailNext("ExecuteScript", "page gone");
  auto failed = Await(view_->ExecuteScript("x"));
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.ErrorText(), "page gone");
}

TEST_F(SimBrowser, DevToolsCallsAnswerFromTheTableAndRefuseParametersThatAreNoObject) {
  view_->SetDevToolsResult("Browser.getVersion", std::string(R"({"product":"Sim"})"));
  EXPECT_EQ(Await(view_->CallDevToolsProtocolMethod("Browser.getVersion", "{}")).Value(),
            R"({"product":"Sim"})");
  EXPECT_FALSE(Await(view_->CallDevToolsProtocolMethod("Network.enable", "[1")));
}

TEST_F(SimBrowser, HistoryStackGoesBackAndForwardAndANewNavigationDropsTheForwardPart) {
  std::vector<std::string> completed;
  view_->NavigationCompleted().Add([&](const NavigationCompletedArgs& a) {
    completed.push_back(view_->Source() + (a.success ? "" : "!"));
  });
  EXPECT_FALSE(view_->CanGoBack());
  ASSERT_TRUE(view_->Navigate("https://a.example/1"));
  ASSERT_TRUE(view_->Navigate("https://a.example/2"));
  ASSERT_TRUE(view_->Navigate("https://a.example/3"));
  d_.RunUntilIdle();
  view_->GoBack();
  view_->GoBack();
  EXPECT_EQ(view_->Source(), "https://a.example/1");
  EXPECT_FALSE(view_->CanGoBack());
  EXPECT_TRUE(view_->CanGoForward());
  view_->GoForward();
  ASSERT_TRUE(view_->Navigate("https://a.example/4"));
  EXPECT_FALSE(view_->CanGoForward());
  EXPECT_EQ(view_->History(),
            (std::vector<std::string>{"https://a.example/1", "https://a.example/2", "https://a.example/4"}));
  d_.RunUntilIdle();
  EXPECT_EQ(completed.size(), 7u);  // three loads, back, back, forward, one more load
}

TEST_F(SimBrowser, AnInvalidAddressIsRefusedAndChangesNothing) {
  ASSERT_TRUE(view_->Navigate("https://a.example/"));
  auto r = view_->Navigate("not an address");
  EXPECT_FALSE(r);
  EXPECT_EQ(view_->Source(), "https://a.example/");
  EXPECT_EQ(view_->History().size(), 1u);
}

TEST_F(SimBrowser, TestsRaiseEveryEvent) {
  std::vector<std::string> seen;
  view_->WebMessageReceived().Add(
      [&](const WebMessageReceivedArgs& a) { seen.push_back(a.text.value_or("<json " + a.json + ">")); });
  view_->WebResourceResponseReceived().Add([&](const WebResourceResponseReceivedArgs& a) {
    seen.push_back("header " + HeaderValue(a, "X-Air-Pt-Value"));
  });
  view_->NewWindowRequested().Add([&](NewWindowRequestedArgs& a) {
    seen.push_back("window " + a.uri);
    a.handled = true;
  });
  view_->Closed().Add([&] { seen.push_back("closed"); });
  view_->RaiseWebMessage("qudogaochuizi");
  view_->RaiseWebMessageJson("{\"a\":1}");
  view_->RaiseResponse({"https://a.example/", "GET", 200, "OK", {{"x-air-pt-value", "u1"}}});
  EXPECT_TRUE(view_->RaiseNewWindow("https://b.example/"));
  env_->CrashBrowser();
  EXPECT_EQ(seen, (std::vector<std::string>{"qudogaochuizi", "<json {\"a\":1}>", "header u1",
                                            "window https://b.example/", "closed"}));
  EXPECT_TRUE(view_->IsClosed());
  EXPECT_FALSE(Await(view_->ExecuteScript("1")));
}

TEST_F(SimBrowser, CookieJarMatchesAddressesAndOutlivesARestartOnTheSameFolder) {
  Cookie host{"a", "1", "shop.example", "/", 2e9};
  Cookie domain{"b", "2", ".example", "/", 2e9};
  Cookie secure{"c", "3", "shop.example", "/", 2e9, false, true};
  Cookie session{"s", "4", "shop.example", "/"};
  for (const auto& c : {host, domain, secure, session}) ASSERT_TRUE(Await(env_->AddOrUpdateCookie(c)));
  host.value = "1b";
  ASSERT_TRUE(Await(env_->AddOrUpdateCookie(host)));
  auto names = [](const std::vector<Cookie>& cs) {
    std::string s;
    for (const auto& c : cs) s += c.name + "=" + c.value + ";";
    return s;
  };
  EXPECT_EQ(names(Await(env_->GetCookies("http://shop.example/x")).Value()), "a=1b;b=2;s=4;");
  EXPECT_EQ(names(Await(env_->GetCookies("https://other.example/")).Value()), "b=2;");
  EXPECT_EQ(names(Await(env_->GetCookies("")).Value()), "a=1b;b=2;c=3;s=4;");

  std::string error;
  EXPECT_FALSE(Launch("/profiles/1", &error));
  EXPECT_EQ(error, "the user-data folder is in use");
  auto close = env_->Close();  // not awaited: the next launch waits for it
  auto again = Launch("/profiles/1");
  ASSERT_TRUE(again);
  EXPECT_EQ(names(Await(again->GetCookies("")).Value()), "a=1b;b=2;c=3;");
  ASSERT_TRUE(Await(again->ClearBrowsingData(kDataAllSite)));
  EXPECT_EQ(names(Await(again->GetCookies("")).Value()), "");
}

TEST_F(SimBrowser, ExtensionsNeedTheOptionAndAreRecordedPerFolder) {
  auto id = Await(env_->AddBrowserExtension("/x/mys"));
  ASSERT_TRUE(id);
  EXPECT_EQ(launcher_.StoreOf("/profiles/1")->extensions, std::vector<std::string>{"/x/mys"});
  auto plain = Launch("/profiles/2");
  ASSERT_TRUE(plain);
  auto t = plain->Close();
  d_.RunUntilIdle();
  auto closed = Await(plain->AddBrowserExtension("/x/mys"));
  EXPECT_FALSE(closed);
}

TEST_F(SimBrowser, ScreencastFramesReachTheHandlerAndAreAcknowledged) {
  int frames = 0;
  ASSERT_TRUE(view_->StartScreencast({}, [&](const ScreencastFrame&) { ++frames; }));
  view_->EmitFrame({});
  view_->InsertText("你好");
  view_->StopScreencast();
  view_->EmitFrame({});
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(view_->CountOf("AckScreencastFrame"), 1u);
  EXPECT_EQ(view_->CallsOf("InsertText").at(0).args, std::vector<std::string>{"你好"});
}

TEST_F(SimBrowser, AReceiverAcknowledgesFramesOnlyWhenItSaysSoAndOnce) {
  std::vector<std::function<void()>> acks;
  ScreencastOptions options;
  options.ack_by_receiver = true;
  ASSERT_TRUE(view_->StartScreencast(options, [&](const ScreencastFrame& f) { acks.push_back(f.ack); }));
  view_->EmitFrame({});
  ASSERT_EQ(acks.size(), 1u);
  ASSERT_TRUE(acks[0]);
  EXPECT_EQ(view_->CountOf("AckScreencastFrame"), 0u);
  acks[0]();
  acks[0]();
  EXPECT_EQ(view_->CountOf("AckScreencastFrame"), 1u);
  view_->EmitFrame({});
  view_->Close();
  acks[1]();  // after the view closed: nobody to tell
  EXPECT_EQ(view_->CountOf("AckScreencastFrame"), 1u);
}

TEST_F(SimBrowser, DialogsGetTheDefaultAnswerAtOnceOrTheHandlersFirstAnswerLater) {
  ASSERT_TRUE(view_->Navigate("https://shop.example/"));
  view_->RaiseScriptDialog(ScriptDialogKind::Alert, "a");
  view_->RaiseScriptDialog(ScriptDialogKind::Confirm, "c?");
  view_->RaiseScriptDialog(ScriptDialogKind::Prompt, "p?", "dflt");
  view_->RaiseScriptDialog(ScriptDialogKind::BeforeUnload, "leave?");
  EXPECT_EQ(view_->CallsOf("AnswerScriptDialog"),
            (std::vector<SimCall>{{"AnswerScriptDialog", {"accept", ""}},
                                  {"AnswerScriptDialog", {"cancel", ""}},
                                  {"AnswerScriptDialog", {"cancel", ""}},
                                  {"AnswerScriptDialog", {"accept", ""}}}));
  view_->ClearCalls();

  std::vector<ScriptDialogOpeningArgs> open;
  view_->ScriptDialogOpening().Add([&](const ScriptDialogOpeningArgs& a) { open.push_back(a); });
  view_->RaiseScriptDialog(ScriptDialogKind::Prompt, "name?", "x");
  view_->RaiseScriptDialog(ScriptDialogKind::Confirm, "sure?");
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].kind, ScriptDialogKind::Prompt);
  EXPECT_EQ(open[0].message, "name?");
  EXPECT_EQ(open[0].default_text, "x");
  EXPECT_EQ(open[0].uri, "https://shop.example/");
  EXPECT_TRUE(view_->CallsOf("AnswerScriptDialog").empty()) << "a handler answers when it likes";
  open[0].answer(true, "typed");
  open[0].answer(false, "again");
  view_->Close();
  open[1].answer(true, "");
  EXPECT_EQ(view_->CallsOf("AnswerScriptDialog"),
            (std::vector<SimCall>{{"AnswerScriptDialog", {"accept", "typed"}}}));
}

TEST_F(SimBrowser, APrivateProfileKeepsNothingInItsFolder) {
  auto names = [](const std::vector<Cookie>& cs) {
    std::string s;
    for (const auto& c : cs) s += c.name + "=" + c.value + ";";
    return s;
  };
  auto launch = [&](std::string arguments) {
    std::shared_ptr<SimBrowserEnvironment> out;
    auto make = [&]() -> Task<void> {
      EnvironmentOptions options;
      options.user_data_folder = "/profiles/wh";
      options.additional_browser_arguments = std::move(arguments);
      auto r = co_await launcher_.CreateEnvironment(std::move(options));
      if (r) out = std::static_pointer_cast<SimBrowserEnvironment>(r.Value());
    };
    auto t = make();
    d_.RunUntilIdle();
    return out;
  };
  Cookie kept{"k", "1", "shop.example", "/", 2e9};
  auto normal = launch("--lang=de");
  ASSERT_TRUE(normal);
  ASSERT_TRUE(Await(normal->AddOrUpdateCookie(kept)));
  Await(normal->Close());

  auto wh = launch("--incognito");
  ASSERT_TRUE(wh);
  EXPECT_EQ(names(Await(wh->GetCookies("")).Value()), "") << "a private profile starts empty";
  Cookie secret{"p", "2", "shop.example", "/", 2e9};
  ASSERT_TRUE(Await(wh->AddOrUpdateCookie(secret)));
  EXPECT_EQ(names(Await(wh->GetCookies("")).Value()), "p=2;");
  Await(wh->Close());

  EXPECT_EQ(names(launcher_.StoreOf("/profiles/wh")->cookies), "k=1;");
  auto again = launch("--incognito");
  ASSERT_TRUE(again);
  EXPECT_EQ(names(Await(again->GetCookies("")).Value()), "");
}

}  // namespace

namespace {

TEST_F(SimBrowser, ACancelledNavigationLeavesThePageAndOnlyTheProgramsOwnReportsAFailure) {
  std::vector<std::string> asked;
  view_->NavigationStarting().Add([&](NavigationStartingArgs& args) {
    asked.push_back(args.uri);
    args.cancel = args.uri.find("blocked") != std::string::npos;
  });
  std::vector<NavigationCompletedArgs> completed;
  view_->NavigationCompleted().Add([&](const NavigationCompletedArgs& a) { completed.push_back(a); });
  ASSERT_TRUE(view_->Navigate("https://shop.test/a"));
  d_.RunUntilIdle();
  ASSERT_TRUE(view_->Navigate("https://shop.test/blocked"));
  d_.RunUntilIdle();
  EXPECT_EQ(view_->Source(), "https://shop.test/a");
  ASSERT_EQ(completed.size(), 2u);
  EXPECT_TRUE(completed[0].success);
  EXPECT_FALSE(completed[1].success);
  EXPECT_EQ(completed[1].error_text, "net::ERR_ABORTED");

  EXPECT_FALSE(view_->PageNavigates("https://shop.test/blocked/too"));
  EXPECT_TRUE(view_->PageNavigates("https://shop.test/b"));
  d_.RunUntilIdle();
  EXPECT_EQ(view_->Source(), "https://shop.test/b");
  EXPECT_EQ(completed.size(), 3u);
  EXPECT_EQ(view_->History(), (std::vector<std::string>{"https://shop.test/a", "https://shop.test/b"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"https://shop.test/a", "https://shop.test/blocked",
                                             "https://shop.test/blocked/too", "https://shop.test/b"}));
  EXPECT_EQ(view_->CountOf("NavigationCancelled"), 2u);
}

}  // namespace
