// The customer finder and the shipping window over real Chromium and pages on 127.0.0.1 that
// have the shape of the marketplace's search, listing, chat and order pages. The windows'
// waits are halved here; the pages come from this machine, well within them.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "automation/service_lookup.h"
#include "support/refusing_port.h"
#include "browser_fixture.h"
#include "platform/sim/sim_confirm_box.h"
#include "platform/sim/sim_message_box.h"
#include "platform/sim/sim_window_host.h"
#include "windows/customer_finder_window.h"
#include "windows/shipping_window.h"

using namespace std::chrono_literals;
namespace sim = ZorvWeb::platform::sim;
using ZorvWeb::testing::BrowserFixture;
using ZorvWeb::testing::HttpReply;
using ZorvWeb::testing::SeenRequest;

namespace {

HttpReply Html(const std::string& body) { return {200, "text/html; charset=utf-8", body, {}}; }

// Two result pages drawn by the page itself; the pagination entries switch between them.
// Listing 5's poster has alice's key again, listing 6 has no avatar, page 2 repeats listing 1.
constexpr const char* kSearchPage = R"(<!doctype html><title>search</title>
<section id="list"></section>
<section id="pager">
  <div class="search-pagination-page-box--AbqmJFFp">1</div>
  <div class="search-pagination-page-box--AbqmJFFp"> 2 </div>
</section>
<script>
const PAGES = {
  1: [[1, 'alice'], [2, 'bob'], [3, 'carol'], [5, 'alice'], [6, null]],
  2: [[1, 'alice'], [4, 'dave']],
};
function show(n) {
  document.getElementById('list').innerHTML = PAGES[n].map(([id, user]) =>
    '<a class="feeds-item-wrap--rGdH_KoF" href="/item/' + id + '">' +
    (user ? '<img class="avatar--uXNdeDg5" src="/img/' + user + '!!0-fleamarket.jpg_200x200.jpg">' : '') +
    'listing ' + id + '</a>').join('');
}
show(1);
for (const entry of document.querySelectorAll('.search-pagination-page-box--AbqmJFFp')) {
  entry.onclick = () => show(Number(entry.textContent.trim()));
}
</script>)";

std::string ListingPage(int id) {
  return "<!doctype html><title>listing " + std::to_string(id) +
         "</title><span data-spm=\"want\"><a href=\"/chat?item=" + std::to_string(id) + "\">我想要</a></span>";
}

// The chat: a framework-like input that only reads what its input event gives, a send button,
// the product picker behind its icon and "我的宝贝"; what is sent goes to /sent.
constexpr const char* kChatPage = R"(<!doctype html><title>chat</title>
<textarea></textarea><button>发 送</button>
<img class="item-icon--VFC0mn7L" alt="goods">
<section id="picker" hidden>
  <div id="mine">我的宝贝</div>
  <section id="cards" hidden>
    <div class="goodsItemWrap--r9Ac8I1Y"><span>旧书</span><div>发送</div></div>
    <div class="goodsItemWrap--r9Ac8I1Y"><span>台灯 九成新</span><div>发送</div></div>
  </section>
</section>
<script>
const item = new URLSearchParams(location.search).get('item');
const box = document.querySelector('textarea');
let typed = null;
box.addEventListener('input', () => { typed = box.value; });
function report(kind, text) {
  fetch('/sent', { method: 'POST', body: JSON.stringify({ item, kind, text }) });
}
document.querySelector('button').onclick = () => report('greeting', typed);
document.querySelector('img').onclick = () => { document.getElementById('picker').hidden = false; };
document.getElementById('mine').onclick = () => { document.getElementById('cards').hidden = false; };
for (const card of document.querySelectorAll('.goodsItemWrap--r9Ac8I1Y')) {
  card.querySelector('div').onclick = () => report('card', card.querySelector('span').textContent);
}
</script>)";

// The seller pages: the trade menu, the order management, the orders awaiting shipment, each
// order with its ship button and a confirmation; a shipped order goes to /shipped.
constexpr const char* kSellerPage = R"(<!doctype html><title>seller</title>
<div id="trade">交易</div>
<section id="menu" hidden><div id="manage">订单管理</div></section>
<section id="orders" hidden><div id="awaiting">待发货</div><section id="list"></section></section>
<section id="dialog"></section>
<script>
let waiting = ['A-1', 'A-2', 'A-3'];
const $ = (id) => document.getElementById(id);
$('trade').onclick = () => { $('menu').hidden = false; };
$('manage').onclick = () => { $('orders').hidden = false; };
$('awaiting').onclick = () => {
  $('list').innerHTML = waiting.map((o) =>
    '<section class="order">' + o + '<div class="btn"><span data-order="' + o + '">去发货</span></div></section>').join('');
  for (const button of $('list').querySelectorAll('span[data-order]')) {
    button.onclick = () => {
      $('dialog').innerHTML = '<span>确认发货</span>';
      $('dialog').firstChild.onclick = () => {
        fetch('/shipped', { method: 'POST', body: button.dataset.order });
        waiting = waiting.filter((o) => o !== button.dataset.order);
        $('dialog').innerHTML = '';
        $('list').innerHTML = '';
      };
    };
  }
};
</script>)";

class SimView final : public ZorvWeb::PageWindowView {
 public:
  explicit SimView(sim::SimWindowHost& host) : host_(host) {}
  ZorvWeb::platform::WindowHost& Host() override { return host_; }
  void ShowPage(std::shared_ptr<ZorvWeb::platform::WebView>) override {}

 private:
  sim::SimWindowHost& host_;
};

std::vector<std::string> Bodies(const std::vector<SeenRequest>& requests) {
  std::vector<std::string> out;
  for (const SeenRequest& r : requests) out.push_back(r.body);
  return out;
}

// A profile's browser, and what the windows show and ask through, recorded.
class AutomationWindowsBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    env = f.Launch(f.NewFolder("profile"));
    ASSERT_TRUE(env);
  }
  ZorvWeb::AutomationWindowServices Services(const std::string& app) {
    return {f.Dispatcher(), confirm, messages, app};
  }
  template <class Window>
  std::shared_ptr<Window> Prepare(std::shared_ptr<Window> window) {
    window->core().TimeDivisor = 2;
    window->SetCloseCallback([this] { ++callbacks; });
    return window;
  }
  std::shared_ptr<ZorvWeb::CustomerFinderWindow> Finder(const std::string& app) {
    return Prepare(ZorvWeb::CustomerFinderWindow::Create(Services(app), std::make_unique<SimView>(host),
                                                         std::make_shared<ZorvWeb::HttpServiceLookup>(f.Dispatcher())));
  }
  std::shared_ptr<ZorvWeb::ShippingWindow> Shipping() {
    return Prepare(ZorvWeb::ShippingWindow::Create(Services(f.NewFolder("app")), std::make_unique<SimView>(host)));
  }
  // Drops the test's hold on a closed window: the window lets itself go.
  template <class Window>
  bool Release(std::shared_ptr<Window>& window) {
    const std::weak_ptr<Window> weak = window;
    window.reset();
    return f.RunUntil([&] { return weak.expired(); }, 30s);
  }

  // Declared before the fixture: a window the fixture's loop still holds goes with it.
  sim::SimWindowHost host;
  sim::SimConfirmBox confirm;
  sim::SimMessageBox messages;
  int callbacks = 0;
  BrowserFixture f;
  std::shared_ptr<ZorvWeb::platform::BrowserEnvironment> env;
};

TEST_F(AutomationWindowsBrowser, TheCustomerFinderGreetsExactlyTheAcceptedPostersOnceEachOverTwoResultPages) {
  auto& server = f.Server();
  server.Route("/search", Html(kSearchPage));
  for (int id = 1; id <= 6; ++id) server.Route("/item/" + std::to_string(id), Html(ListingPage(id)));
  server.Route("/chat", Html(kChatPage));
  server.Route("/sent", {200, "text/plain", "ok", {}});
  // The service's rules: bob is not a customer to greet.
  server.Handle("/chatzhaofind", [](const SeenRequest& request) {
    const bool no = request.body.find("\"bob\"") != std::string::npos;
    return HttpReply{200, "application/json", no ? R"({"message":""})" : R"({"message":"OK"})", {}};
  });

  const std::filesystem::path app = f.NewFolder("app");
  std::filesystem::create_directories(app / "ZorvAIMsg");
  const std::string greeting = "你好，\"在吗\"？\n它还在 'yes'";
  {
    boost::json::object config{{"zdzkkey", "台灯"}, {"zdzkkey2", greeting}, {"zhaofindReply", "OK"}};
    std::ofstream(app / "ZorvAIMsg" / "config.json") << boost::json::serialize(config);
  }

  auto window = Finder(app.string());
  window->core().ServiceUrl = server.Url("/chatzhaofind");
  window->Init(env, server.Url("/search"));

  ASSERT_TRUE(f.RunUntil([&] { return host.IsClosed(); }, 240s)) << window->core().StopReason();
  // The run ended at the missing third result page and said so.
  EXPECT_NE(window->core().StopReason().find("第 3 页"), std::string::npos) << window->core().StopReason();
  EXPECT_EQ(callbacks, 1);

  std::vector<std::string> asked;
  for (const std::string& body : Bodies(server.RequestsFor("/chatzhaofind"))) {
    asked.push_back(std::string(boost::json::parse(body).at("userid").as_string()));
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"alice", "bob", "carol", "dave"}));

  std::vector<std::string> sent;
  for (const std::string& body : Bodies(server.RequestsFor("/sent"))) {
    const boost::json::value v = boost::json::parse(body);
    sent.push_back(std::string(v.at("item").as_string()) + " " + std::string(v.at("kind").as_string()) + " " +
                   std::string(v.at("text").as_string()));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"1 greeting " + greeting, "1 card 台灯 九成新", "3 greeting " + greeting,
                                            "3 card 台灯 九成新", "4 greeting " + greeting, "4 card 台灯 九成新"}));
  EXPECT_EQ(window->core().GreetingsSent, 3);
  EXPECT_TRUE(server.RequestsFor("/item/2").empty());
  EXPECT_EQ(server.RequestsFor("/item/1").size(), 1u);
  EXPECT_TRUE(Release(window));
}

TEST_F(AutomationWindowsBrowser, TheShippingWindowShipsThreeOrdersInOrderAndStopsAtTheEnd) {
  auto& server = f.Server();
  server.Route("/seller", Html(kSellerPage));
  server.Route("/shipped", {200, "text/plain", "ok", {}});
  auto window = Shipping();
  window->Init(env, server.Url("/seller"), 0);
  EXPECT_EQ(host.Title(), "自动化脚本，正在发货！别动！");

  ASSERT_TRUE(f.RunUntil([&] { return host.IsClosed(); }, 180s));
  EXPECT_EQ(Bodies(server.RequestsFor("/shipped")), (std::vector<std::string>{"A-1", "A-2", "A-3"}));
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(messages.Shown().empty()) << messages.Shown()[0].text;
  EXPECT_TRUE(Release(window));
}

TEST_F(AutomationWindowsBrowser, WithTheServiceDownTheFinderOpensNoChatClosesAndSaysWhy) {
  auto& server = f.Server();
  server.Route("/search", Html(kSearchPage));
  auto window = Finder(f.NewFolder("app"));
  const ZorvWeb::testing::RefusingLoopbackPort closed;
  ASSERT_NE(closed.Port(), 0);
  window->core().ServiceUrl = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/chatzhaofind";
  window->Init(env, server.Url("/search"));
  ASSERT_TRUE(f.RunUntil([&] { return host.IsClosed(); }, 60s));
  ASSERT_FALSE(messages.Shown().empty());
  EXPECT_NE(messages.Shown().back().text.find("AI 服务没有应答"), std::string::npos) << messages.Shown().back().text;
  EXPECT_TRUE(server.RequestsFor("/item/1").empty());
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(Release(window));
}

TEST(ServiceLookupBrowser, LookupsRunOffTheUiThreadOneAfterAnother) {
  BrowserFixture f;
  auto& server = f.Server();
  std::atomic<int> turns = 0;  // dispatcher turns taken so far
  std::atomic<int> turns_in_request = 0;
  server.Handle("/chatzhaofind", [&](const SeenRequest& request) {
    // Each reply waits until the UI thread has taken a turn: a lookup on that thread would
    // never see one and the reply would wait out its limit.
    const int seen = turns.load();
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (turns.load() == seen && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    if (turns.load() != seen) ++turns_in_request;
    return HttpReply{200, "application/json", "{\"echo\":" + request.body + "}", {}};
  });
  ZorvWeb::HttpServiceLookup lookup(f.Dispatcher());
  std::vector<std::string> replies;
  bool finished = false;
  auto ask = [&]() -> ZorvWeb::platform::Task<void> {
    for (int n = 1; n <= 3; ++n) {
      std::string reply = co_await lookup.Post(server.Url("/chatzhaofind"), "{\"n\":" + std::to_string(n) + "}",
                                               "application/json");
      EXPECT_TRUE(f.Dispatcher().IsDispatcherThread());
      replies.push_back(std::move(reply));
    }
    finished = true;
  };
  ZorvWeb::platform::Task<void> asking = ask();
  std::function<void()> tick = [&] {
    ++turns;
    if (!finished) f.Dispatcher().PostAfter(std::chrono::milliseconds(1), tick);
  };
  f.Dispatcher().Post(tick);
  f.Await(std::move(asking));
  EXPECT_EQ(replies, (std::vector<std::string>{R"({"echo":{"n":1}})", R"({"echo":{"n":2}})", R"({"echo":{"n":3}})"}));
  EXPECT_EQ(Bodies(server.RequestsFor("/chatzhaofind")), (std::vector<std::string>{R"({"n":1})", R"({"n":2})", R"({"n":3})"}));
  EXPECT_EQ(turns_in_request.load(), 3);
}

}  // namespace
