// Page messages of a profile's browser on the sim backend: the classifier per message kind,
// the handlers on a view, the AI switches and the unread badge.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/page_event_handler.h"
#include "browser/page_message_classifier.h"
#include "browser/page_switches.h"
#include "platform/sim/sim_dispatcher.h"
#include "platform/sim/sim_web_view.h"
#include "tool/tool.h"

using namespace std::chrono_literals;
using namespace ZorvWeb;
using namespace ZorvWeb::browser;
using platform::sim::SimDispatcher;
using platform::sim::SimWebView;

namespace {

struct ClassifyCase {
  const char* what;
  std::optional<std::string> text;
  std::string last_report;
  bool auto_shipping;
  bool from_favorites;
  // expected
  bool handled;
  std::optional<std::string> last_ai;
  bool new_unread;
  bool shipping;
  bool favorites_saved;
  bool favorites_refused;
  bool activity;
};

const std::string kA = "qudogaochuizi新消息A";
const std::string kPaid = "qudogaochuizifh,conv1,buyer9,买家已付款";

const ClassifyCase kCases[] = {
    {"not a string", std::nullopt, "", true, true, false, std::nullopt, false, false, false, false, false},
    {"the marker alone", "qudogaochuizi", "", false, false, true, "", true, false, false, false, false},
    {"twelve characters of it", "qudogaochuiz", "", false, false, true, std::nullopt, false, false, false, false,
     false},
    {"a first report", kA, "", false, false, true, "新消息A", true, false, false, false, false},
    {"the same report again", kA, kA, false, false, true, "新消息A", false, false, false, false, false},
    {"text before the marker", "前缀qudogaochuizi后面qudogaochuizi尾", "", false, false, true,
     "后面qudogaochuizi尾", true, false, false, false, false},
    {"chat frame form", "qudogaochuizi,c-1,卖家!,u-7,你好", "", false, false, true, ",c-1,卖家!,u-7,你好", true,
     false, false, false, false},
    {"paid, shipping off", kPaid, "", false, false, true, "fh,conv1,buyer9,买家已付款", true, false, false, false,
     false},
    {"paid, shipping on", kPaid, "", true, false, true, "fh,conv1,buyer9,买家已付款", true, true, false, false, false},
    {"paid repeat, shipping on", kPaid, kPaid, true, false, true, "fh,conv1,buyer9,买家已付款", false, true, false,
     false, false},
    // A page text that only holds the word counts as a report but ships nothing.
    {"paid marker inside a text", "x qudogaochuizifh y", "", true, false, true, "fh y", true, false, false, false,
     false},
    {"paid marker without its comma", "qudogaochuizifh已付款", "", true, false, true, "fh已付款", true, false,
     false, false, false},
    {"keydown", "keydown", "", false, false, true, std::nullopt, false, false, false, false, true},
    {"mousemove", "mousemove", "", false, false, true, std::nullopt, false, false, false, false, true},
    {"keydown with a blank", "keydown ", "", false, false, true, std::nullopt, false, false, false, false, false},
    {"keydown in capitals", "KEYDOWN", "", false, false, true, std::nullopt, false, false, false, false, false},
    {"favourites from their page", "qudoscj-{\"a\":1}", "", false, true, true, std::nullopt, false, false, true,
     false, false},
    {"favourites from another page", "qudoscj-{\"a\":1}", "", false, false, true, std::nullopt, false, false, false,
     true, false},
    {"favourites and a report", "qudoscj-qudogaochuizi数据", "", false, true, true, "数据", true, false, true, false,
     false},
    {"anything else", "hello", "", true, true, true, std::nullopt, false, false, false, false, false},
};

TEST(PageMessageClassifier, EachMessageKind) {
  const auto now = platform::Dispatcher::SteadyTime(1234s);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto e = ClassifyPageMessage({c.text, c.from_favorites}, {c.last_report, c.auto_shipping, now});
    EXPECT_EQ(e.handled, c.handled);
    EXPECT_EQ(e.last_ai_message, c.last_ai);
    EXPECT_EQ(e.new_unread, c.new_unread);
    EXPECT_EQ(e.start_shipping, c.shipping);
    EXPECT_EQ(e.save_favorites.has_value(), c.favorites_saved);
    if (c.favorites_saved) {
      EXPECT_EQ(e.save_favorites, c.text) << "the whole message";
    }
    EXPECT_EQ(e.favorites_refused, c.favorites_refused);
    EXPECT_EQ(e.user_activity, c.activity);
    // A report is remembered whenever it is one; the time is stamped for every string.
    EXPECT_EQ(e.last_report, c.last_ai ? c.text : std::nullopt);
    EXPECT_EQ(e.message_time.has_value(), c.handled);
    if (e.message_time) {
      EXPECT_EQ(*e.message_time, now);
    }
  }
}

class PageEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    tool.mdWiewMode = std::make_shared<DWiewMode>();
    auto items = MakeVector<EdgeControlModel>();
    for (int i = 0; i < 3; ++i) {
      auto p = std::make_shared<EdgeControlModel>();
      p->Index(i);
      items->Append(p);
    }
    tool.mdWiewMode->Items(items);
    profile = tool.mdWiewMode->Items()->GetAt(1);
    view = std::make_shared<SimWebView>(dispatcher, platform::ViewPlacement::TabSlot,
                                        std::weak_ptr<platform::sim::SimBrowserEnvironment>());
  }
  void Attach(bool new_windows_here = true) {
    PageEventHooks hooks;
    hooks.start_shipping = [this] { ++shipping_started; };
    hooks.save_favorites = [this](const std::string& m) { favorites.push_back(m); };
    handler = std::make_unique<PageEventHandler>(view, profile, tool, dispatcher, state, hooks, new_windows_here);
  }

  SimDispatcher dispatcher;
  Tool tool;
  EdgeControlModelPtr profile;
  std::shared_ptr<SimWebView> view;
  PageMessageState state;
  std::unique_ptr<PageEventHandler> handler;
  int shipping_started = 0;
  std::vector<std::string> favorites;
};

TEST_F(PageEvents, ReportsCountOncePerChangeAndShowInTheUnreadText) {
  Attach();
  ASSERT_EQ(tool.mdWiewMode->MsgC(), "您有新消息（0）");
  view->RaiseWebMessage("qudogaochuziA");  // not a report: a letter is missing
  view->RaiseWebMessage("qudogaochuiziA");
  view->RaiseWebMessage("qudogaochuiziA");
  EXPECT_EQ(profile->MsgC(), 1) << "the same report twice counts once";
  EXPECT_EQ(profile->MColor(), kUnreadColor);
  view->RaiseWebMessage("qudogaochuiziB");
  view->RaiseWebMessage("qudogaochuiziA");
  EXPECT_EQ(profile->MsgC(), 3) << "A, B, A count three times";
  EXPECT_EQ(tool.LastAiMsg, "A");
  EXPECT_EQ(state.last_report, "qudogaochuiziA");
  EXPECT_EQ(tool.mdWiewMode->MsgC(), "您有新消息（3）");
  EXPECT_EQ(tool.mdWiewMode->Items()->GetAt(0)->MsgC(), 0) << "only the profile of this browser";
}

TEST_F(PageEvents, EveryStringStampsTheTimeAndOnlyActivityWordsMoveTheActiveTick) {
  Attach();
  tool.TickCount = 42;
  dispatcher.RunFor(5s);
  view->RaiseWebMessage("keydown ");
  EXPECT_EQ(state.last_time, dispatcher.SteadyNow());
  EXPECT_EQ(tool.ActiveTick, 0);
  auto stamped = dispatcher.SteadyNow();
  dispatcher.RunFor(5s);
  view->RaiseWebMessageJson(R"({"kind":"keydown"})");
  EXPECT_EQ(state.last_time, stamped) << "a message that is not a string is not even stamped";
  view->RaiseWebMessage("mousemove");
  EXPECT_EQ(tool.ActiveTick, 42);
  EXPECT_EQ(state.last_time, dispatcher.SteadyNow());
  EXPECT_EQ(profile->MsgC(), 0);
}

TEST_F(PageEvents, PaidReportsStartShippingOnlyWithTheSwitchAndEveryTime) {
  Attach();
  view->RaiseWebMessage(kPaid);
  EXPECT_EQ(shipping_started, 0);
  EXPECT_EQ(profile->MsgC(), 1);
  profile->IsAifh(true);  // read at each message
  view->RaiseWebMessage(kPaid);
  view->RaiseWebMessage(kPaid);
  EXPECT_EQ(shipping_started, 2) << "a repeat that raised no count starts it too";
  EXPECT_EQ(profile->MsgC(), 1);
}

TEST_F(PageEvents, FavouritesDataIsTakenOnlyFromTheFavouritesPage) {
  Attach();
  ASSERT_TRUE(view->Navigate("https://market.test/chat"));
  dispatcher.RunUntilIdle();
  view->RaiseWebMessage("qudoscj-stolen");
  EXPECT_TRUE(favorites.empty()) << "a marketplace page cannot write the favourites file";

  handler->ShowingFavoritesPage();
  ASSERT_TRUE(view->NavigateToString("<p>favourites</p>"));
  dispatcher.RunUntilIdle();
  view->RaiseWebMessage("qudoscj-{\"list\":[1]}qudogaochuizi");
  ASSERT_EQ(favorites, std::vector<std::string>{"qudoscj-{\"list\":[1]}qudogaochuizi"});
  EXPECT_EQ(profile->MsgC(), 1) << "the report in it counts as well";
  view->RaiseWebMessage("qudoscj-late", "https://market.test/other");
  EXPECT_EQ(favorites.size(), 1u) << "a message from another document";
  view->Reload();
  dispatcher.RunUntilIdle();
  view->RaiseWebMessage("qudoscj-again");
  EXPECT_EQ(favorites.size(), 2u) << "a reload keeps the page";

  ASSERT_TRUE(view->Navigate("https://market.test/chat"));
  dispatcher.RunUntilIdle();
  view->RaiseWebMessage("qudoscj-after");
  EXPECT_EQ(favorites.size(), 2u);
}

TEST_F(PageEvents, TheFavouritesPageMayPostBeforeItsLoadCompletes) {
  Attach();
  view->SetAutoCompleteNavigations(false);
  handler->ShowingFavoritesPage();
  ASSERT_TRUE(view->NavigateToString("<p>favourites</p>"));
  view->RaiseWebMessage("qudoscj-early", "https://market.test/");
  view->RaiseWebMessage("qudoscj-early", "data:text/html;base64,PHA+");
  EXPECT_EQ(favorites, std::vector<std::string>{"qudoscj-early"});
}

TEST_F(PageEvents, TheUserIdHeaderReachesThePageAsData) {
  Attach();
  struct HeaderCase {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string script;  // empty: nothing is run
  };
  const HeaderCase cases[] = {
      {{{"X-Air-Pt-Value", "u123"}}, R"(vrelk_REDHDERS.USERID="u123";)"},
      {{{"x-air-pt-value", "\";alert(1);//\\\n</script>"}},
       R"(vrelk_REDHDERS.USERID="\";alert(1);//\\\n</script>";)"},
      {{{"x-air-pt-value", "用户"}}, R"(vrelk_REDHDERS.USERID="用户";)"},
      {{{"x-air-pt-value", "1"}}, ""},
      {{{"x-air-pt-value", "字"}}, ""},
      {{{"x-other", "u123"}}, ""},
  };
  for (const auto& c : cases) {
    view->ClearCalls();
    platform::WebResourceResponseReceivedArgs args;
    args.uri = "https://market.test/api";
    args.status = 200;
    args.headers = c.headers;
    view->RaiseResponse(args);
    auto runs = view->CallsOf("ExecuteScript");
    if (c.script.empty()) {
      EXPECT_TRUE(runs.empty()) << c.headers[0].second;
    } else {
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].args[0], c.script);
    }
  }
  dispatcher.RunUntilIdle();
}

TEST_F(PageEvents, NewWindowsOpenInTheSameViewUnlessTheProfileKeepsThem) {
  Attach(true);
  EXPECT_TRUE(view->RaiseNewWindow("https://market.test/item/1"));
  EXPECT_EQ(view->Source(), "https://market.test/item/1");
  for (const char* refused : {"javascript:alert(document.cookie)", "file:///etc/passwd", "not an address"}) {
    EXPECT_TRUE(view->RaiseNewWindow(refused)) << "handled, and nothing opens: " << refused;
    EXPECT_EQ(view->Source(), "https://market.test/item/1");
  }

  Attach(false);
  view->ClearCalls();
  EXPECT_FALSE(view->RaiseNewWindow("https://market.test/item/2"));
  EXPECT_EQ(view->CountOf("Navigate"), 0u);
}

TEST_F(PageEvents, AHandlerGoneHearsNothingMore) {
  Attach();
  handler.reset();
  view->RaiseWebMessage("qudogaochuiziA");
  EXPECT_EQ(profile->MsgC(), 0);
  EXPECT_TRUE(view->WebMessageReceived().Empty());
  EXPECT_TRUE(view->NavigationCompleted().Empty());
}

TEST(PageSwitches, ScriptsRunInTheShownPageOnlyWhenThereIsOne) {
  SimDispatcher dispatcher;
  auto view = std::make_shared<SimWebView>(dispatcher, platform::ViewPlacement::TabSlot,
                                           std::weak_ptr<platform::sim::SimBrowserEnvironment>());
  RunPageSwitch(view.get(), AiReplySwitchScript(true));
  RunPageSwitch(view.get(), AiReplySwitchScript(false));
  RunPageSwitch(view.get(), AiShipSwitchScript(true));
  RunPageSwitch(view.get(), AiShipSwitchScript(false));
  RunPageSwitch(nullptr, AiShipSwitchScript(true));
  std::vector<std::string> scripts;
  for (const auto& c : view->CallsOf("ExecuteScript")) scripts.push_back(c.args[0]);
  EXPECT_EQ(scripts, (std::vector<std::string>{"vrelk_REDHDERS.ISZTLT=true;", "vrelk_REDHDERS.ISZTLT=false;",
                                               "vrelk_REDHDERS.ISZTFH=true;", "vrelk_REDHDERS.ISZTFH=false;"}));
  view->Close();
  view->ClearCalls();
  RunPageSwitch(view.get(), AiReplySwitchScript(true));
  EXPECT_EQ(view->CountOf("ExecuteScript"), 0u);
  dispatcher.RunUntilIdle();
}

TEST(UnreadBadge, TappingClearsTheProfileAndLowersTheTotal) {
  auto model = std::make_shared<DWiewMode>();
  auto items = MakeVector<EdgeControlModel>();
  for (int i = 0; i < 2; ++i) items->Append(std::make_shared<EdgeControlModel>());
  model->Items(items);
  auto& tapped = *model->Items()->GetAt(0);
  for (int i = 0; i < 5; ++i) tapped.MsgC(1);
  tapped.MColor(kUnreadColor);
  model->Items()->GetAt(1)->MsgC(1);
  ASSERT_EQ(model->MsgC(), "您有新消息（6）");
  std::vector<std::string> raised;
  auto conn = model->OnPropertyChanged([&](const std::string& n) { raised.push_back(n); });
  ClearUnread(tapped, *model);
  EXPECT_EQ(tapped.MsgC(), 0);
  EXPECT_EQ(tapped.MColor(), kTransparent);
  EXPECT_EQ(model->MsgTotal(), 1);
  EXPECT_EQ(model->MsgC(), "您有新消息（1）");
  EXPECT_NE(std::find(raised.begin(), raised.end(), "MsgC"), raised.end());
  conn.Disconnect();
}

}  // namespace
