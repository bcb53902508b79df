/*
 * Runs posted work on a virtual clock that moves only when a run method takes a later item or
 * reaches its target. Posts go into a map ordered by due time and then posting number, and the run
 * methods drain it through RunOneDueBy. The mutex guards queue and clock but is released while
 * work runs.
 */
#include "platform/sim/sim_dispatcher.h"

namespace ZorvWeb::platform::sim {

SimDispatcher::SimDispatcher(WallTime start) : wall_start_(start), owner_(std::this_thread::get_id()) {}

void SimDispatcher::Post(std::function<void()> fn) { PostAfter(Duration::zero(), std::move(fn)); }

void SimDispatcher::PostAfter(Duration delay, std::function<void()> fn) {
  if (delay < Duration::zero()) delay = Duration::zero();
  std::lock_guard lock(mu_);
  // The number from seq_ keeps items due at the same moment distinct and in posting order.
  queue_.emplace(Key{now_ + delay, seq_++}, std::move(fn));
}

Dispatcher::WallTime SimDispatcher::Now() const {
  std::lock_guard lock(mu_);
  return wall_start_ + now_;
}

Dispatcher::SteadyTime SimDispatcher::SteadyNow() const {
  std::lock_guard lock(mu_);
  return SteadyTime(now_);
}

bool SimDispatcher::IsDispatcherThread() const { return std::this_thread::get_id() == owner_; }

bool SimDispatcher::RunOneDueBy(Duration limit) {
  std::function<void()> fn;
  {
    std::lock_guard lock(mu_);
    auto it = queue_.begin();
    if (it == queue_.end() || it->first.first > limit) return false;
    if (it->first.first > now_) now_ = it->first.first;
    fn = std::move(it->second);
    queue_.erase(it);
  }
  // Called after the lock is gone, because the work may post and would lock mu_ again.
  fn();
  return true;
}

std::size_t SimDispatcher::RunUntilIdle() {
  std::size_t n = 0;
  while (RunOneDueBy(Elapsed())) ++n;
  return n;
}

void SimDispatcher::RunFor(Duration d) {
  const Duration target = Elapsed() + d;
  while (RunOneDueBy(target)) {
  }
  std::lock_guard lock(mu_);
  // With timers at 2s and 5s, RunFor(10s) from zero still ends at 10s.
  if (now_ < target) now_ = target;
}

bool SimDispatcher::RunUntil(const std::function<bool()>& done, Duration limit) {
  const Duration target = Elapsed() + limit;
  RunUntilIdle();
  while (!done()) {
    if (!RunOneDueBy(target)) {
      std::lock_guard lock(mu_);
      now_ = target;
      return false;
    }
  }
  return true;
}

void SimDispatcher::RunUntilEmpty(Duration limit) {
  const Duration target = Elapsed() + limit;
  while (RunOneDueBy(target)) {
  }
}

void SimDispatcher::SetWallClock(WallTime t) {
  std::lock_guard lock(mu_);
  // At 10s elapsed, setting 12:00:00 stores 11:59:50; Now() then gives 12:00:00 and queued timers
  // keep their due times.
  wall_start_ = t - now_;
}

std::size_t SimDispatcher::PendingCount() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

Dispatcher::Duration SimDispatcher::Elapsed() const {
  std::lock_guard lock(mu_);
  return now_;
}

}  // namespace ZorvWeb::platform::sim
