#pragma once
// The UI thread. Every piece of program state is touched only from closures run here.

#include <chrono>
#include <functional>
#include <memory>

namespace ZorvWeb::platform {

// A descriptor watched by the dispatcher; the watch ends when this object is destroyed
// (dispatcher thread, also from within its own callback).
class ReadableWatch {
 public:
  virtual ~ReadableWatch() = default;
};

class Dispatcher {
 public:
  using Duration = std::chrono::milliseconds;
  using SteadyTime = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Dispatcher() = default;

  // Any thread. Queues fn to run on the dispatcher thread after what is already queued.
  virtual void Post(std::function<void()> fn) = 0;
  // Any thread. Runs fn on the dispatcher thread once `delay` has passed on its clock.
  virtual void PostAfter(Duration delay, std::function<void()> fn) = 0;
  // Wall-clock time as this dispatcher sees it (virtual in the sim backend).
  virtual WallTime Now() const = 0;
  // Monotonic time as this dispatcher sees it.
  virtual SteadyTime SteadyNow() const = 0;
  // True when called on the dispatcher thread.
  virtual bool IsDispatcherThread() const = 0;
  // Dispatcher thread. Runs `on_readable` on the dispatcher thread whenever `fd` (non-blocking)
  // has bytes to read or has hung up; each call must read until the descriptor would block.
  // Null when this dispatcher cannot watch descriptors: the caller reads on a thread instead.
  virtual std::unique_ptr<ReadableWatch> WatchReadable(int fd, std::function<void()> on_readable) {
    (void)fd;
    (void)on_readable;
    return nullptr;
  }
};

// Seconds since 1970-01-01 UTC on the dispatcher's clock.
inline long long UnixSeconds(const Dispatcher& d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d.Now().time_since_epoch()).count();
}

}  // namespace ZorvWeb::platform
