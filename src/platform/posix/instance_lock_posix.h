#pragma once
// Single instance per user: flock() on a lock file in the user's runtime folder, and a Unix
// socket beside it through which a second copy talks to the first. Both live in a folder
// that only this user can enter, and each side checks the other's user id, so another user
// can neither block the program nor ask it to do anything.

#include <filesystem>
#include <thread>

#include "platform/dispatcher.h"
#include "platform/instance_lock.h"

namespace ZorvWeb::platform::posix {

class PosixInstanceLock final : public InstanceLock {
 public:
  // `folder` empty: $XDG_RUNTIME_DIR/zorvweb, or /tmp/zorvweb-<uid> without one.
  PosixInstanceLock(Dispatcher& dispatcher, std::filesystem::path folder = {});
  ~PosixInstanceLock() override;

  LockResult TryAcquire() override;
  bool PeerHasWindow() override;
  void AskPeerToShow() override;
  void Serve(std::function<bool()> has_window, std::function<void()> show) override;

  static std::filesystem::path DefaultFolder();

 private:
  std::string Ask(const char* request);
  void AcceptLoop();
  void Answer(int client);

  Dispatcher& dispatcher_;
  std::filesystem::path folder_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::thread acceptor_;
  std::function<bool()> has_window_;
  std::function<void()> show_;
};

}  // namespace ZorvWeb::platform::posix
