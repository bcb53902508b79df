#pragma once
// One running copy of the program per user. The first copy holds the lock for its life and
// answers the second copy's "are you there / show yourself" over a channel beside the lock.

#include <functional>
#include <memory>

namespace ZorvWeb::platform {

enum class LockResult {
  Acquired,     // this process is the first copy and now holds the lock
  HeldElsewhere,// another copy holds it
  Failed,       // the lock could not be created at all
};

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // Tries to become the running copy. Called once, at start.
  virtual LockResult TryAcquire() = 0;
  // Second copy: asks the first whether its main window exists yet.
  virtual bool PeerHasWindow() = 0;
  // Second copy: asks the first to restore and raise its main window.
  virtual void AskPeerToShow() = 0;
  // First copy: how it answers. `has_window` is asked on the dispatcher thread; `show` runs
  // there. Until this is called the copy answers that it has no window.
  virtual void Serve(std::function<bool()> has_window, std::function<void()> show) = 0;
};

}  // namespace ZorvWeb::platform
