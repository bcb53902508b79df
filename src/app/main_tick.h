#pragma once
// What one tick of the main window's one-second timer does, worked out from the state it
// reads and the clock alone, so the rules can be checked without a window or a timer.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ZorvWeb {

struct TickState {
  std::int32_t tick_count = 0;   // Tool::TickCount before this tick
  std::int32_t active_tick = 0;  // Tool::ActiveTick
  std::int32_t rotate_index = 0;
  std::size_t tab_count = 0;      // shown tabs (ItemsE)
  std::size_t control_count = 0;  // entries of Tool::EdgeControls
  bool refresh_running = false;   // a timed proxy refresh has not handed back yet
  // The view model's settings.
  bool dssxip = false;
  std::int32_t dssxipc = 0;
  std::int32_t dssxipd = 0;
  bool sygball = false;
  bool dssx = false;
  std::int32_t dssxc = 0;
  std::int32_t msg_total = 0;
  bool tcxx = false;
  bool syts = false;
};

struct TickPlan {
  std::int32_t tick_count = 0;
  // Stamp Dssxipd with `stamp`, then refresh the proxies.
  bool refresh_proxies = false;
  std::int32_t stamp = 0;
  std::optional<std::size_t> select_tab;
  // Position, in ascending profile order, of the browser control to refresh.
  std::optional<std::size_t> refresh_control;
  std::int32_t rotate_index = 0;
  bool show_toast = false;
  bool play_sound = false;
};

// `now`: whole seconds since 1970-01-01 UTC.
TickPlan PlanTick(const TickState& state, std::int64_t now);

}  // namespace ZorvWeb
