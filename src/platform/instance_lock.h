#pragma once
// One running copy of the program per user, and one per application folder whoever runs it
// (the data file and the profile folders live there). The first copy holds the locks for its
// life and answers a second copy of the same user ("are you there / show yourself") over a
// channel beside the user's lock.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace ZorvWeb::platform {

enum class LockResult {
  Acquired,      // this process is the first copy and now holds the locks
  HeldElsewhere, // another copy of this user holds the user's lock
  FolderInUse,   // a copy this one cannot talk to (another user, another session) runs on the folder
  Failed,        // a lock could not be made at all; Problem() says why
};

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // Tries to become the running copy for this user and for `app_folder`. Called once, at start.
  virtual LockResult TryAcquire(const std::filesystem::path& app_folder) = 0;
  // Why the last TryAcquire() failed, in words for the user.
  virtual std::string Problem() const { return {}; }
  // Second copy: asks the first whether its main window exists yet.
  virtual bool PeerHasWindow() = 0;
  // Second copy: asks the first to restore and raise its main window.
  virtual void AskPeerToShow() = 0;
  // First copy: how it answers. `has_window` is asked on the dispatcher thread; `show` runs
  // there. Until this is called the copy answers that it has no window.
  virtual void Serve(std::function<bool()> has_window, std::function<void()> show) = 0;
};

}  // namespace ZorvWeb::platform
