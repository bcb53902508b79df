#pragma once
// Single instance per user: flock() on a lock file in the user's runtime folder, and a Unix
// socket beside it through which a second copy talks to the first. Both live in a folder
// that only this user can enter, and each side checks the other's user id, so another user
// can neither block the program nor ask it to do anything. Besides, flock() on the
// application folder itself keeps any two copies, of any users, off the same data.

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatcher.h"
#include "platform/instance_lock.h"

namespace ZorvWeb::platform::posix {

class PosixInstanceLock final : public InstanceLock {
 public:
  // `folder` empty: $XDG_RUNTIME_DIR/zorvweb, or without one ${TMPDIR:-/tmp}/zorvweb-<uid>;
  // when another user has taken that name, ~/.cache/zorvweb-run instead.
  PosixInstanceLock(Dispatcher& dispatcher, std::filesystem::path folder = {});
  ~PosixInstanceLock() override;

  LockResult TryAcquire(const std::filesystem::path& app_folder) override;
  std::string Problem() const override { return problem_; }
  bool PeerHasWindow() override;
  void AskPeerToShow() override;
  void Serve(std::function<bool()> has_window, std::function<void()> show) override;

  // The runtime folder in use once TryAcquire() has found one.
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::string Ask(const char* request);
  void AcceptLoop();
  void Answer(int client);

  Dispatcher& dispatcher_;
  std::vector<std::filesystem::path> candidates_;  // runtime folders, best first
  std::filesystem::path folder_;
  std::string problem_;
  int lock_fd_ = -1;
  int app_folder_fd_ = -1;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::thread acceptor_;
  std::function<bool()> has_window_;
  std::function<void()> show_;
};

}  // namespace ZorvWeb::platform::posix
