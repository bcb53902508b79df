#pragma once

#include <set>

#include "platform/processes.h"

namespace ZorvWeb::platform::posix {

class PosixProcesses final : public Processes {
 public:
  ~PosixProcesses() override;
  SpawnResult Spawn(const SpawnRequest& request) override;
  std::optional<int> ExitCode(int pid) override;
  bool Terminate(int pid) override;
  int TerminateAllOf(const std::string& executable) override;

 private:
  bool Reap(int pid, std::chrono::milliseconds bound, int* status);
  std::set<int> children_;
};

}  // namespace ZorvWeb::platform::posix
