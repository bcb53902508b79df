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

  BrowserFixture f_;
  std::string app_dir_;
  platform::posix::PosixProcesses processes_;
  platform::sim::SimMessageBox boxes_;
  SimTaskWindows windows_{mytool};
  EdgeControlPtr control_;
};

TEST_F(TaskWindowBrowser, ACollectTaskWalksTheShopsItemsInTheProfilesOwnBrowser) {
  auto set = std::make_shared<Jctext>();
  set->JSName("店铺");
  // The probe gets 6 s: on a busy machine a second of timers may take longer, but a throttled
  // page (one timer a second at most) would need ten.
  set->JSall4(std::string("J|6|") + kTimerProbe +
              "\n"
              "L|1|Array.from(document.querySelectorAll('a.item')).map(a=>a.href)\n"
              "LO|1|\n"
              "LJ|0|" +
              kRecordItem + "\n");
  mytool.mdWiewMode->JctextItems()->Append(set);
  auto profile = std::make_shared<EdgeControlModel>();
  profile->Index(0);
  profile->IsE(true);
  profile->Path("1");
  profile->Title("店");
  profile->JSName("店铺");
  profile->Url(f_.Server().Url("/shop/login"));
  mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>({profile}));

  control_ = EdgeControl::Create({&mytool, &f_.Launcher(), false, &windows_});
  control_->Index(0);
  ASSERT_TRUE(f_.RunUntil([&] { return profile->IsOpen() || !control_->OpenFlag(); }, 60s));
  ASSERT_TRUE(profile->IsOpen()) << control_->LastStartError();
  auto tab = control_->Browser();
  ASSERT_TRUE(f_.RunUntil(
      [&] {
        return tab->Source() == f_.Server().Url("/shop/list") && f_.Eval(*tab, "document.readyState") == "\"complete\"";
      },
      30s));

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

}  // namespace
