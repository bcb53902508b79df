// A collect task of a profile in real headless Chromium over a shop served on 127.0.0.1: the
// task window's page shares the tab's browser (its cookies and localStorage), the script
// queues the shop's items with the page helper, the page walks them, and the window closes
// itself 3 seconds after the run ends. The task page's timers run at full rate out of sight.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>

#include "browser/edge_control.h"
#include "browser_fixture.h"
#include "platform/posix/processes_posix.h"
#include "platform/sim/sim_message_box.h"
#include "tool/page_scripts.h"
#include "tool/tool.h"
#include "windows/sim_task_windows.h"

using namespace std::chrono_literals;
using namespace ZorvWeb;
using ZorvWeb::testing::BrowserFixture;
using ZorvWeb::testing::HttpReply;
namespace json = boost::json;

namespace {

HttpReply Page(const std::string& title, const std::string& body) {
  return {200, "text/html; charset=utf-8", "<title>" + title + "</title><body>" + body + "</body>", {}};
}

// Ten timers of 100 ms one after the other; the time they took lands in localStorage.
constexpr const char* kTimerProbe =
    "(()=>{const t0=performance.now();let n=0;const f=()=>{if(++n===10){localStorage.setItem('timers',"
    "JSON.stringify({ms:performance.now()-t0,state:document.visibilityState}));}else{setTimeout(f,100);}};"
    "setTimeout(f,100);return 1;})()";
// What each item page showed the task: its title and the cookies it carried.
constexpr const char* kRecordItem =
    "(()=>{const s=JSON.parse(localStorage.getItem('seen')||'[]');s.push(document.title+'|'+document.cookie);"
    "localStorage.setItem('seen',JSON.stringify(s));return s.length;})()";

class TaskWindowBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    mytool = Tool();
    app_dir_ = f_.NewFolder("app");
    std::filesystem::create_directories(app_dir_);
    mytool.SetExeDir(app_dir_);
    mytool.services.dispatcher = &f_.Dispatcher();
    mytool.services.processes = &processes_;
    mytool.services.message_box = &boxes_;
    mytool.Scripts[kPageHelperScript] = std::string(page_scripts::page_helper);

    auto& server = f_.Server();
    server.Route("/shop/login", {200, "text/html; charset=utf-8",
                                 "<title>login</title><script>location.replace('/shop/list')</script>",
                                 {{"Set-Cookie", "shop_session=s1; Path=/"}}});
    server.Route("/shop/list", Page("list", "<a class=item href=/shop/item/1>1</a><a class=item href=/shop/item/2>2</a>"
                                            "<a class=item href=/shop/item/3>3</a>"));
    for (const char* n : {"1", "2", "3"}) server.Route(std::string("/shop/item/") + n, Page(std::string("item") + n, n));
  }
  void TearDown() override {
    std::weak_ptr<platform::BrowserEnvironment> env = control_ ? control_->Environment() : nullptr;
    mytool.CloseAllBrowsers(true);
    control_.reset();
    f_.RunUntil([&] { return env.expired() && windows_.Alive() == 0; }, 30s);
    processes_.WaitForBackgroundEnds();
    mytool = Tool();
  }

  // Profile 1 ("店", script set "店铺" with `collect` as its collect task) open in real
  // Chromium on the shop's list, behind its login; null when it did not get there.
  std::shared_ptr<platform::WebView> OpenProfile(const std::string& collect) {
    auto set = std::make_shared<Jctext>();
    set->JSName("店铺");
    set->JSall4(collect);
    mytool.mdWiewMode->JctextItems()->Append(set);
    profile_ = std::make_shared<EdgeControlModel>();
    profile_->Index(0);
    profile_->IsE(true);
    profile_->Path("1");
    profile_->Title("店");
    profile_->JSName("店铺");
    profile_->Url(f_.Server().Url("/shop/login"));
    mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>({profile_}));

    control_ = EdgeControl::Create({&mytool, &f_.Launcher(), false, &windows_});
    control_->Index(0);
    const bool opened = f_.RunUntil([&] { return profile_->IsOpen() || !control_->OpenFlag(); }, 60s);
    EXPECT_TRUE(opened && profile_->IsOpen()) << control_->LastStartError();
    if (!profile_->IsOpen()) return nullptr;
    auto tab = control_->Browser();
    const bool listed = f_.RunUntil(
        [&] {
          return tab->Source() == f_.Server().Url("/shop/list") &&
                 f_.Eval(*tab, "document.readyState") == "\"complete\"";
        },
        30s);
    EXPECT_TRUE(listed);
    return listed ? tab : nullptr;
  }

  BrowserFixture f_;
  std::string app_dir_;
  platform::posix::PosixProcesses processes_;
  platform::sim::SimMessageBox boxes_;
  SimTaskWindows windows_{mytool};
  EdgeControlPtr control_;
  EdgeControlModelPtr profile_;
};

TEST_F(TaskWindowBrowser, ACollectTaskWalksTheShopsItemsInTheProfilesOwnBrowser) {
  const auto tab = OpenProfile(std::string("J|6|") + kTimerProbe +
                                   "\n"
                                   "L|1|Array.from(document.querySelectorAll('a.item')).map(a=>a.href)\n"
                                   "LO|1|\n"
                                   "LJ|0|" +
                                   kRecordItem + "\n");
  ASSERT_TRUE(tab);
  control_->Button_Click_5();
  EXPECT_EQ(control_->CollectButtonContent(), "正在采集");
  auto window = windows_.Window(0);
  ASSERT_TRUE(window);
  EXPECT_EQ(SimTaskWindows::ViewOf(*window).host.Title(), "1-店-自动化采集产品给AI");
  ASSERT_TRUE(f_.RunUntil([&] { return window->Page() != nullptr; }, 30s));
  const auto task_page = window->Page();
  // Once the shop's page is in it, the page helper of profile number 1 with both flags on.
  EXPECT_TRUE(f_.RunUntil(
      [&] {
        return f_.Eval(*task_page, "[vrelk_REDHDERS.INDEX, vrelk_REDHDERS.ISZTLT, vrelk_REDHDERS.ISZTFH]") ==
               R"(["1",true,true])";
      },
      30s));

  // The tab's own page stays in front while the task runs beside it: the task page is a
  // window of its own, not a second tab that would push the shop's chat page into the back.
  EXPECT_EQ(f_.Eval(*tab, "document.visibilityState"), "\"visible\"");

  // The run ends, and the window is still there for its 3 seconds.
  ASSERT_TRUE(f_.RunUntil([&] { return !window->Core().Running; }, 90s));
  const auto ended = BrowserFixture::Clock::now();
  EXPECT_FALSE(SimTaskWindows::ViewOf(*window).host.IsClosed());
  auto& host = SimTaskWindows::ViewOf(*window).host;
  ASSERT_TRUE(f_.RunUntil([&] { return host.IsClosed(); }, 30s));
  // The close comes 3 s after the run's end; noticing the end may lag on a busy machine.
  EXPECT_GE(BrowserFixture::Clock::now() - ended, 2s);
  EXPECT_TRUE(task_page->IsClosed());
  window.reset();
  ASSERT_TRUE(f_.RunUntil([&] { return control_->CollectButtonContent() == "采集商品"; }, 10s));

  // What the task saw lives in the profile's localStorage, which the tab reads too.
  ASSERT_TRUE(f_.NavigateAndWait(*tab, f_.Server().Url("/shop/list")));
  const json::value seen = json::parse(json::parse(f_.Eval(*tab, "localStorage.getItem('seen')")).as_string());
  EXPECT_EQ(seen, json::parse(R"(["item1|shop_session=s1","item2|shop_session=s1","item3|shop_session=s1"])"));
  EXPECT_EQ(f_.Eval(*tab, "localStorage.getItem('CJKEY')"), R"("[]")") << "the queue was worked through";
  for (const char* item : {"/shop/item/1", "/shop/item/2", "/shop/item/3"}) {
    const auto requests = f_.Server().RequestsFor(item);
    ASSERT_EQ(requests.size(), 1u) << item;
    EXPECT_EQ(requests[0].headers.at("cookie"), "shop_session=s1") << "the tab's cookie, sent by the task page";
  }
  // Ten 100 ms timers took about a second (here about 1.0 s): not the ten seconds or more of
  // a throttled page out of sight.
  const std::string timers = f_.Eval(*tab, "localStorage.getItem('timers')");
  ASSERT_NE(timers, "null") << "the timers did not finish within 6 s";
  const json::object probe = json::parse(json::parse(timers).as_string()).as_object();
  std::cout << "task page timers: " << json::serialize(probe) << "\n";
  EXPECT_LT(probe.at("ms").to_number<double>(), 5000.0);
  EXPECT_EQ(probe.at("state").as_string(), "visible");
}

TEST_F(TaskWindowBrowser, TheTaskPageFollowsItsOwnLinksOnlyToWebAddresses) {
  // The run waits a second at a time while the page tries to leave, and ends soon once closed.
  std::string slow;
  for (int i = 0; i < 300; ++i) slow += "J|1|1\n";
  const auto tab = OpenProfile(slow);
  ASSERT_TRUE(tab);
  control_->Button_Click_5();
  auto window = windows_.Window(0);
  ASSERT_TRUE(window);
  ASSERT_TRUE(f_.RunUntil([&] { return window->Page() != nullptr; }, 30s));
  const auto page = window->Page();
  const std::string list = f_.Server().Url("/shop/list");
  ASSERT_TRUE(f_.RunUntil(
      [&] { return page->Source() == list && f_.Eval(*page, "typeof vrelk_REDHDERS") == R"("object")"; }, 30s));
  struct Asked {
    std::string uri;
    bool cancelled;
  };
  std::vector<Asked> asked;
  page->NavigationStarting().Add(
      [&](platform::NavigationStartingArgs& args) { asked.push_back({args.uri, args.cancel}); });
  const auto asked_for = [&](const std::string& prefix) {
    for (const auto& a : asked) {
      if (a.uri.rfind(prefix, 0) == 0) return &a;
    }
    return static_cast<const Asked*>(nullptr);
  };

  // A page of the shop's own origin made by script: the browser would show it, the task page
  // does not go there; nor to a local file, by location or by a link.
  ASSERT_EQ(f_.Eval(*page, "window.stayed = 1; location = 'file:///etc/passwd'; 1"), "1");
  ASSERT_EQ(f_.Eval(*page,
                    "(()=>{const a=document.createElement('a');a.id='local';a.href='file:///etc/passwd';"
                    "document.body.append(a);a.click();return 1;})()"),
            "1");
  EXPECT_EQ(f_.Eval(*page, "window.stayed"), "1") << "the task page is still the shop's list";
  EXPECT_EQ(page->Source(), list);
  ASSERT_EQ(f_.Eval(*page,
                    "(()=>{const a=document.createElement('a');a.id='made';a.href=URL.createObjectURL("
                    "new Blob(['<title>made</title>'],{type:'text/html'}));document.body.append(a);a.click();"
                    "return 1;})()"),
            "1");
  // Chromium itself keeps a web page from a local file; it asks nothing about the page made
  // by script (blob:), which is only seen once there: the task page is taken back to the list.
  ASSERT_TRUE(f_.RunUntil([&] { return f_.Server().RequestsFor("/shop/list").size() >= 3; }, 30s))
      << "the list loaded again";
  ASSERT_TRUE(f_.RunUntil(
      [&] { return page->Source() == list && f_.Eval(*page, "document.readyState") == R"("complete")"; }, 30s));
  EXPECT_EQ(f_.Eval(*page, "document.title"), R"("list")");
  for (const auto& a : asked) EXPECT_TRUE(a.uri.rfind("http", 0) == 0 || a.cancelled) << a.uri;

  // A link of the shop is followed.
  ASSERT_EQ(f_.Eval(*page, "document.querySelector('a.item').click(); 1"), "1");
  const std::string item = f_.Server().Url("/shop/item/1");
  ASSERT_TRUE(f_.RunUntil([&] { return page->Source() == item; }, 30s));
  ASSERT_TRUE(asked_for(item));
  EXPECT_FALSE(asked_for(item)->cancelled);
  EXPECT_EQ(f_.Server().RequestsFor("/shop/item/1").size(), 1u);
  for (const auto& a : asked) std::cout << "asked: " << a.uri << (a.cancelled ? " (kept from it)" : "") << "\n";

  SimTaskWindows::ViewOf(*window).host.UserCloses();
  EXPECT_TRUE(f_.RunUntil([&] { return SimTaskWindows::ViewOf(*window).host.IsClosed(); }, 30s));
}

}  // namespace
