#pragma once
// What EdgeControl::Refresh does, as a decision of the control's state and the clock.

#include <chrono>
#include <cstdint>
#include <optional>

#include "browser/edge_control.h"

namespace ZorvWeb::browser {

enum class RefreshAction { Nothing, StartDailyTask, Reload };

struct LocalClock {
  LocalDate date;
  int hour = 0;
  int minute = 0;
};

struct RefreshState {
  bool daily_switch = false;    // Dscl of DWiewMode
  bool profile_daily = false;   // IsAicl of the profile
  std::int32_t daily_hour = 0;    // Dscls
  std::int32_t daily_minute = 0;  // Dsclf
  std::optional<LocalDate> last_daily_task;
  bool has_browser = false;
  std::chrono::nanoseconds since_last_message{0};
};

// The daily task starts at the first refresh after the configured minute (strictly) within
// the configured hour, once per local date; otherwise a page silent for a minute is reloaded.
RefreshAction DecideRefresh(const RefreshState& state, const LocalClock& now);

// The local calendar time of a wall-clock reading.
LocalClock ToLocalClock(std::chrono::system_clock::time_point t);

inline constexpr std::chrono::nanoseconds kSilentPageReload{std::chrono::seconds(60)};

}  // namespace ZorvWeb::browser
