#include "browser/refresh_decision.h"

#include <ctime>

namespace ZorvWeb::browser {

RefreshAction DecideRefresh(const RefreshState& state, const LocalClock& now) {
  if (state.daily_switch && state.profile_daily && now.hour == state.daily_hour &&
      now.minute > state.daily_minute && state.last_daily_task != now.date) {
    return RefreshAction::StartDailyTask;
  }
  if (state.has_browser && state.since_last_message >= kSilentPageReload) return RefreshAction::Reload;
  return RefreshAction::Nothing;
}

LocalClock ToLocalClock(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return LocalClock{LocalDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min};
}

}  // namespace ZorvWeb::browser
