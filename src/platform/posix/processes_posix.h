#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/processes.h"

namespace ZorvWeb::platform::posix {

class PosixProcesses final : public Processes {
 public:
  // `grace`: how long a process asked to end (SIGTERM) may take before it is killed.
  explicit PosixProcesses(std::chrono::milliseconds grace = std::chrono::milliseconds(1500));
  // Ends every child that still runs and waits for them.
  ~PosixProcesses() override;
  PosixProcesses(const PosixProcesses&) = delete;
  PosixProcesses& operator=(const PosixProcesses&) = delete;

  SpawnResult Spawn(const SpawnRequest& request) override;
  std::optional<int> ExitCode(int pid) override;
  bool Terminate(int pid) override;
  bool TerminateInBackground(int pid) override;
  void WaitForBackgroundEnds() override;
  int TerminateAllOf(const std::string& executable) override;

 private:
  struct Ending {
    int pid = 0;
    std::chrono::steady_clock::time_point next_step;  // the kill, then giving up
    bool killed = false;
  };
  // With mu_ held. Reaps the child when it has ended; its exit code, or nullopt.
  std::optional<int> ReapLocked(int pid);
  bool IsEndingLocked(int pid) const;
  void ReaperLoop();

  const std::chrono::milliseconds grace_;
  mutable std::mutex mu_;
  std::condition_variable wake_;   // the reaper: work arrived, or stop
  std::condition_variable ended_;  // waiters: an ending process was reaped
  std::set<int> children_;         // started, not yet reaped
  std::map<int, int> exit_codes_;  // reaped children
  std::vector<Ending> ending_;
  bool stop_ = false;
  std::thread reaper_;  // started with the first background end
};

}  // namespace ZorvWeb::platform::posix
