/*
 * Tests the once-a-second tick at two levels. The PlanTick cases hand a plain TickState and a
 * fixed time to a planning function and check the decisions in the TickPlan it returns. No timer
 * runs there, so a loop that spans several ticks has to carry the counters into the next state
 * itself. The MainTimer cases run the timer on a simulated dispatcher and watch what reaches its
 * hooks, the message box and the shared global mytool, whose settings must be in place before the
 * ticks they affect.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/main_tick.h"
#include "app/main_timer.h"
#include "platform/sim/sim_dispatcher.h"
#include "platform/sim/sim_message_box.h"
#include "tool/tool.h"

using namespace std::chrono_literals;

namespace ZorvWeb {
namespace {

// Seconds since the epoch, small enough for an int32, so the casts of nearby stamps below lose
// nothing.
constexpr std::int64_t kNow = 1'800'000'000;

TEST(PlanTick, ProxyRefreshIsDueOnlyAfterTheInterval) {
  struct Case {
    const char* name;
    bool dssxip;
    // dssxipc is the interval in seconds, dssxipd the time of the last refresh.
    std::int32_t dssxipc, dssxipd;
    bool running;
    bool refresh;
  };
  // A refresh is due once now is strictly greater than stamp plus interval. With interval 60, a
  // stamp of kNow - 60 gives a sum equal to now and waits, while kNow - 61 is due.
  const Case cases[] = {
      {"switch off", false, 0, 0, false, false},
      {"interval 0: any later second", true, 0, static_cast<std::int32_t>(kNow - 1), false, true},
      {"interval 0: same second", true, 0, static_cast<std::int32_t>(kNow), false, false},
      {"interval not over", true, 60, static_cast<std::int32_t>(kNow - 60), false, false},
      {"interval over", true, 60, static_cast<std::int32_t>(kNow - 61), false, true},
      // Both come from the data file; their int32 sum would wrap negative and refresh each tick.
      {"huge interval", true, INT32_MAX, static_cast<std::int32_t>(kNow - 100), false, false},
      {"huge stamp", true, 600, INT32_MAX, false, false},
      {"previous refresh still running", true, 0, 0, true, false},
  };
  for (const auto& c : cases) {
    TickState s;
    s.dssxip = c.dssxip;
    s.dssxipc = c.dssxipc;
    s.dssxipd = c.dssxipd;
    s.refresh_running = c.running;
    const TickPlan p = PlanTick(s, kNow);
    EXPECT_EQ(p.refresh_proxies, c.refresh) << c.name;
    if (c.refresh) {
      EXPECT_EQ(p.stamp, kNow) << c.name;
    }
  }
}

// The pause covers ten ticks after the active one: with activity in tick 100, ticks 101 to 110 are
// held back and 111 is the first to act.
TEST(PlanTick, ActivityPausesRotationAndRemindersForTenTicksButNotTheRefresh) {
  TickState s;
  s.sygball = true;
  s.active_tick = 100;  // a keydown during tick 100
  s.dssx = true;
  s.dssxc = 1;
  s.tab_count = 3;
  s.msg_total = 1;
  s.tcxx = true;
  s.syts = true;
  s.dssxip = true;
  for (std::int32_t tick = 101; tick <= 111; ++tick) {
    // PlanTick counts up by itself, so the state holds the tick before the one being planned.
    s.tick_count = tick - 1;
    s.dssxipd = 0;
    const TickPlan p = PlanTick(s, kNow);
    EXPECT_EQ(p.tick_count, tick);
    EXPECT_TRUE(p.refresh_proxies) << tick;
    const bool acts = tick == 111;
    EXPECT_EQ(p.select_tab.has_value(), acts) << tick;
    // Ticks 105 and 110 would remind but for the pause, and 111 is no multiple of five, so no
    // toast is expected anywhere in this loop.
    EXPECT_EQ(p.show_toast, acts && tick % 5 == 0) << tick;
  }
  s.tick_count = 114;  // tick 115: a multiple of five, past the pause
  const TickPlan p = PlanTick(s, kNow);
  EXPECT_TRUE(p.show_toast);
  EXPECT_TRUE(p.play_sound);
}

TEST(PlanTick, RotationMovesEveryPeriodAndWraps) {
  TickState s;
  s.dssx = true;
  s.dssxc = 10;
  s.tab_count = 3;
  s.control_count = 2;  // the third tab has no live control
  std::vector<std::size_t> selected;
  std::vector<std::size_t> refreshed;
  for (int i = 0; i < 50; ++i) {
    const TickPlan p = PlanTick(s, kNow);
    if (p.select_tab) selected.push_back(*p.select_tab);
    if (p.refresh_control) refreshed.push_back(*p.refresh_control);
    if (p.select_tab) {
      EXPECT_EQ(p.tick_count % 10, 0);
    }
    s.tick_count = p.tick_count;
    s.rotate_index = p.rotate_index;
  }
  // Fifty ticks with period 10 fire at 10, 20, 30, 40 and 50. Tab 2 is still selected at tick 30,
  // but with two controls it has nothing to refresh, so that turn is missing from the second list.
  EXPECT_EQ(selected, (std::vector<std::size_t>{0, 1, 2, 0, 1}));
  EXPECT_EQ(refreshed, (std::vector<std::size_t>{0, 1, 0, 1}));
}

TEST(PlanTick, RotationWithoutPeriodOrTabsDoesNothing) {
  for (const auto& [period, tabs] : {std::pair{0, 3}, std::pair{10, 0}, std::pair{-5, 3}}) {
    TickState s;
    s.dssx = true;
    s.dssxc = period;
    s.tab_count = static_cast<std::size_t>(tabs);
    s.control_count = 3;
    // Out of range for three tabs on purpose: an idle rotation must hand the index back untouched,
    // neither advanced nor wrapped.
    s.rotate_index = 7;
    for (int i = 0; i < 30; ++i) {
      const TickPlan p = PlanTick(s, kNow);
      EXPECT_FALSE(p.select_tab);
      EXPECT_FALSE(p.refresh_control);
      EXPECT_EQ(p.rotate_index, 7);
      s.tick_count = p.tick_count;
    }
  }
}

TEST(PlanTick, RemindersOnEveryFifthTickWhileUnread) {
  TickState s;
  s.tcxx = true;
  s.syts = true;
  s.msg_total = 1;
  std::vector<std::int32_t> toasts;
  for (int i = 0; i < 20; ++i) {
    const TickPlan p = PlanTick(s, kNow);
    EXPECT_EQ(p.show_toast, p.play_sound);
    if (p.show_toast) toasts.push_back(p.tick_count);
    s.tick_count = p.tick_count;
  }
  EXPECT_EQ(toasts, (std::vector<std::int32_t>{5, 10, 15, 20}));
  // The next tick is 25, a multiple of five. The state is not advanced afterwards, so each call
  // below plans tick 25 again and only the changed fields can alter the result.
  s.tick_count = 24;
  s.msg_total = 0;  // every count back at zero
  EXPECT_FALSE(PlanTick(s, kNow).show_toast);
  s.msg_total = 2;
  s.tcxx = false;
  const TickPlan only_sound = PlanTick(s, kNow);
  EXPECT_FALSE(only_sound.show_toast);
  EXPECT_TRUE(only_sound.play_sound);
}

// Gives each test a fresh global mytool wired to simulated services, with the wall clock starting
// at kNow so that stamps can be compared exactly.
class MainTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mytool = Tool();
    mytool.services.dispatcher = &dispatcher;
    mytool.services.message_box = &boxes;
    mytool.SetExeDir("/opt/zorv");
    dispatcher.SetWallClock(std::chrono::system_clock::time_point(std::chrono::seconds(kNow)));
  }
  // mytool outlives the fixture, so it must drop its pointers to the dispatcher and message box
  // before those members are destroyed.
  void TearDown() override { mytool = Tool(); }
  platform::sim::SimDispatcher dispatcher;
  platform::sim::SimMessageBox boxes;
};

TEST_F(MainTimerTest, TicksEverySecondAndPlaysTheChosenSoundFromTheImageFolder) {
  std::vector<std::string> played;
  int toasts = 0;
  MainTimerHooks hooks;
  hooks.show_toast = [&] { ++toasts; };
  hooks.play_sound = [&](const std::string& p) { played.push_back(p); };
  MainTimer timer(mytool, hooks);
  mytool.mdWiewMode->Syts(true);
  mytool.mdWiewMode->Tcxx(true);
  mytool.mdWiewMode->Sytss("ding.wav");
  // An unread report on a shown profile.
  auto profile = std::make_shared<EdgeControlModel>();
  profile->IsE(true);
  mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>({profile}));
  mytool.mdWiewMode->ItemsE(nullptr);
  profile->MsgC(1);
  // Reminders depend on this total, so stop here if the profile's unread count did not reach it.
  ASSERT_EQ(mytool.mdWiewMode->MsgTotal(), 1);

  timer.StartTimer();
  // Ticks fall on whole seconds; the extra half second keeps the end clear of a tick. Ten ticks
  // give reminders at 5 and 10.
  dispatcher.RunFor(10500ms);
  EXPECT_EQ(mytool.TickCount, 10);
  EXPECT_EQ(toasts, 2);
  EXPECT_EQ(played, (std::vector<std::string>{"/opt/zorv/Assets/img/ding.wav", "/opt/zorv/Assets/img/ding.wav"}));
  timer.Stop();
  dispatcher.RunFor(5s);
  EXPECT_EQ(mytool.TickCount, 10);
}

TEST_F(MainTimerTest, TimedRefreshStampsRunsBesideTheTickAndNeverTwiceAtOnce) {
  std::vector<std::function<void()>> pending;
  MainTimerHooks hooks;
  // Keeping the callback instead of calling it leaves the refresh running until the test ends it.
  hooks.refresh_proxies = [&](std::function<void()> done) { pending.push_back(std::move(done)); };
  MainTimer timer(mytool, hooks);
  mytool.mdWiewMode->Dssxip(true);
  mytool.mdWiewMode->Dssxipd(static_cast<std::int32_t>(kNow - 100));
  timer.StartTimer();
  dispatcher.RunFor(3500ms);
  // Interval 0: due on the first tick; the tick returns while the refresh is out.
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(mytool.mdWiewMode->Dssxipd(), kNow + 1);
  EXPECT_EQ(mytool.TickCount, 3);
  pending.front()();
  dispatcher.RunFor(1s);
  EXPECT_EQ(pending.size(), 2u);
  // The refresh ended between ticks 3 and 4, so tick 4 starts the next one and stamps its own
  // time.
  EXPECT_EQ(mytool.mdWiewMode->Dssxipd(), kNow + 4);
}

TEST_F(MainTimerTest, ARefreshThatThrowsIsShownAndTheTickGoesOn) {
  std::vector<std::size_t> selected;
  MainTimerHooks hooks;
  hooks.select_tab = [&](std::size_t i) { selected.push_back(i); };
  hooks.refresh_proxies = [](std::function<void()>) { throw std::runtime_error("bad reply"); };
  MainTimer timer(mytool, hooks);
  mytool.mdWiewMode->Dssxip(true);
  mytool.mdWiewMode->Dssxipd(static_cast<std::int32_t>(kNow - 5));
  mytool.mdWiewMode->Dssx(true);
  mytool.mdWiewMode->Dssxc(10);
  auto profile = std::make_shared<EdgeControlModel>();
  profile->IsE(true);
  mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>({profile}));
  mytool.mdWiewMode->ItemsE(nullptr);
  // The next tick is 10, a multiple of the rotation period, so the same tick both hits the
  // throwing refresh and must still select tab 0.
  mytool.TickCount = 9;
  timer.OnTimerTick();
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, "格式又问题请联系作者！");
  EXPECT_EQ(boxes.Shown()[0].caption, "提示");
  EXPECT_EQ(selected, std::vector<std::size_t>{0});
  // Stamped before the attempt: the next one waits a whole interval.
  EXPECT_EQ(mytool.mdWiewMode->Dssxipd(), kNow);
  // Called directly, the tick does not move the clock: now equals the stamp, so even with interval
  // 0 no second refresh is due.
  timer.OnTimerTick();
  EXPECT_EQ(boxes.Shown().size(), 1u);
}

}  // namespace
}  // namespace ZorvWeb
