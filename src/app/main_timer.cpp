/*
 * Runs a one-second tick that queues its own successor on the tool's dispatcher. Each tick copies
 * the view model's settings and the counters into a TickState, lets PlanTick decide, stores the
 * new counters and carries out the plan through whichever hooks are set. A shared flag, held
 * weakly by queued ticks and pending refreshes, tells them whether the timer still runs before
 * they touch it.
 */
#include "app/main_timer.h"

#include <exception>
#include <string>

#include "platform/dispatcher.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "tool/tool.h"

namespace ZorvWeb {

MainTimer::MainTimer(Tool& tool, MainTimerHooks hooks) : tool_(tool), hooks_(std::move(hooks)) {}

MainTimer::~MainTimer() { Stop(); }

void MainTimer::StartTimer() {
  if (*alive_) return;
  *alive_ = true;
  Schedule();
}

void MainTimer::Stop() {
  *alive_ = false;
  // A new flag makes ticks queued before the stop fail their lock, so a later StartTimer cannot
  // revive them beside its own chain.
  alive_ = std::make_shared<bool>(false);
}

void MainTimer::Schedule() {
  std::weak_ptr<bool> alive = alive_;
  tool_.services.dispatcher->PostAfter(kInterval, [this, alive] {
    const auto flag = alive.lock();
    if (!flag || !*flag) return;
    OnTimerTick();
    // A hook may stop the timer during the tick; the local strong reference can still read the old
    // flag, so no further tick is queued.
    if (*flag) Schedule();
  });
}

void MainTimer::OnTimerTick() {
  const auto& vm = tool_.mdWiewMode;
  TickState s;
  s.tick_count = tool_.TickCount;
  s.active_tick = tool_.ActiveTick;
  s.rotate_index = RotateIndex;
  s.tab_count = vm->ItemsE() ? vm->ItemsE()->Size() : 0;
  s.control_count = tool_.EdgeControls.size();
  s.refresh_running = refresh_running_;
  s.dssxip = vm->Dssxip();
  s.dssxipc = vm->Dssxipc();
  s.dssxipd = vm->Dssxipd();
  s.sygball = vm->Sygball();
  s.dssx = vm->Dssx();
  s.dssxc = vm->Dssxc();
  s.msg_total = vm->MsgTotal();
  s.tcxx = vm->Tcxx();
  s.syts = vm->Syts();

  const TickPlan plan = PlanTick(s, platform::UnixSeconds(*tool_.services.dispatcher));
  tool_.TickCount = plan.tick_count;
  if (plan.refresh_proxies) RefreshProxies(plan.stamp);
  RotateIndex = plan.rotate_index;
  if (plan.select_tab && hooks_.select_tab) hooks_.select_tab(*plan.select_tab);
  if (plan.refresh_control && hooks_.refresh_control) hooks_.refresh_control(*plan.refresh_control);
  if (plan.show_toast && hooks_.show_toast) hooks_.show_toast();
  if (plan.play_sound && hooks_.play_sound) {
    hooks_.play_sound(tool_.GetExeDir() + "/Assets/img/" + vm->Sytss());
  }
}

void MainTimer::RefreshProxies(std::int32_t stamp) {
  // Stamped before the work starts, so the next refresh is counted from this attempt even if it
  // fails: with Dssxipc 300 and a stamp of 1000 it is due at 1301, since the sum must be below the
  // current time.
  tool_.mdWiewMode->Dssxipd(stamp);
  if (!hooks_.refresh_proxies) return;
  // The work runs beside the UI thread; until it hands back, later ticks start no second one.
  refresh_running_ = true;
  std::weak_ptr<bool> alive = alive_;
  try {
    hooks_.refresh_proxies([this, alive] {
      if (const auto flag = alive.lock()) refresh_running_ = false;
    });
  } catch (const std::exception& e) {
    refresh_running_ = false;
    platform::LogWarning("proxy", std::string("timed proxy refresh failed: ") + e.what());
    tool_.ShowMessageBox("格式又问题请联系作者！", "提示", platform::kMbIconError);
  }
}

}  // namespace ZorvWeb
