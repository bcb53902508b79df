#include "app/main_tick.h"

#include <algorithm>
#include <limits>

namespace ZorvWeb {

TickPlan PlanTick(const TickState& s, std::int64_t now) {
  TickPlan plan;
  // Wraps instead of overflowing after 68 years of ticks.
  plan.tick_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.tick_count) + 1u);
  plan.rotate_index = s.rotate_index;
  const std::int64_t tick = plan.tick_count;

  // Both terms come from the data file, so their sum is taken wide: a huge interval means
  // "not yet", never a negative sum that refreshes on every tick.
  if (s.dssxip && !s.refresh_running &&
      static_cast<std::int64_t>(s.dssxipc) + static_cast<std::int64_t>(s.dssxipd) < now) {
    plan.refresh_proxies = true;
    plan.stamp = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        now, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  }

  if (s.sygball && tick - static_cast<std::int64_t>(s.active_tick) <= 10) return plan;

  if (s.dssx && s.dssxc > 0 && tick % s.dssxc == 0 && s.tab_count > 0) {
    if (plan.rotate_index < 0 || static_cast<std::size_t>(plan.rotate_index) >= s.tab_count) plan.rotate_index = 0;
    const auto index = static_cast<std::size_t>(plan.rotate_index);
    plan.select_tab = index;
    if (index < s.control_count) plan.refresh_control = index;
    plan.rotate_index += 1;
  }

  if (s.msg_total <= 0) return plan;
  const bool fifth = tick % 5 == 0;
  plan.show_toast = s.tcxx && fifth;
  plan.play_sound = s.syts && fifth;
  return plan;
}

}  // namespace ZorvWeb
