#pragma once
// Records starts and stops instead of running anything; a test can end processes and make
// the next start fail.

#include <map>
#include <vector>

#include "platform/processes.h"

namespace ZorvWeb::platform::sim {

struct SimProcess {
  SpawnRequest request;
  bool running = true;
  int exit_code = 0;
  bool terminated = false;
  bool ended_in_background = false;  // by TerminateInBackground or TerminateAllOf
};

class SimProcesses final : public Processes {
 public:
  SpawnResult Spawn(const SpawnRequest& request) override;
  std::optional<int> ExitCode(int pid) override;
  bool Terminate(int pid) override;
  // Ends the process at once, as if the backend's thread had done its work already.
  bool TerminateInBackground(int pid) override;
  void WaitForBackgroundEnds() override { ++background_waits_; }
  int TerminateAllOf(const std::string& executable) override;

  void FailNextSpawn(int error) { fail_next_ = error; }
  // The process ends by itself with `code`.
  void Exit(int pid, int code);
  const std::map<int, SimProcess>& All() const { return processes_; }
  std::vector<int> Running() const;
  // How often WaitForBackgroundEnds was called.
  int BackgroundWaits() const { return background_waits_; }

 private:
  std::map<int, SimProcess> processes_;
  int next_pid_ = 1000;
  int fail_next_ = 0;
  int background_waits_ = 0;
};

}  // namespace ZorvWeb::platform::sim
