#pragma once
// A deterministic dispatcher with a virtual clock. Tests advance time with RunFor, so a
// four-second wait costs nothing. Posting is allowed from any thread; running is not.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/dispatcher.h"

namespace ZorvWeb::platform::sim {

class SimDispatcher final : public Dispatcher {
 public:
  // The virtual wall clock starts at `start` (default 2026-01-01 00:00:00 UTC).
  explicit SimDispatcher(WallTime start = WallTime(std::chrono::seconds(1767225600)));

  void Post(std::function<void()> fn) override;
  void PostAfter(Duration delay, std::function<void()> fn) override;
  WallTime Now() const override;
  SteadyTime SteadyNow() const override;
  bool IsDispatcherThread() const override;

  // Runs everything due now, including work that it posts for now. Returns how many ran.
  std::size_t RunUntilIdle();
  // Advances the clock by `d`, running each timer at its own virtual time, in order.
  void RunFor(Duration d);
  // Advances time until `done` holds or `limit` has passed; true when it held.
  bool RunUntil(const std::function<bool()>& done, Duration limit);
  // Runs until nothing is queued at all, advancing time as far as needed (at most `limit`).
  void RunUntilEmpty(Duration limit = std::chrono::hours(24));
  // Moves the wall clock without running anything (a user changing the system time).
  void SetWallClock(WallTime t);

  std::size_t PendingCount() const;
  Duration Elapsed() const;

 private:
  using Key = std::pair<Duration, std::uint64_t>;  // due (since start), order of posting
  bool RunOneDueBy(Duration limit);

  mutable std::mutex mu_;
  std::map<Key, std::function<void()>> queue_;
  std::uint64_t seq_ = 0;
  Duration now_{0};
  WallTime wall_start_;
  std::thread::id owner_;
};

}  // namespace ZorvWeb::platform::sim
