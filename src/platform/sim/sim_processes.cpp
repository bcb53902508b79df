/*
 * Keeps a table of pretend processes by pid, where a start adds an entry and an end only changes
 * its fields. Entries are not removed, so an ended process keeps answering with its exit code.
 */
#include "platform/sim/sim_processes.h"

namespace ZorvWeb::platform::sim {

SpawnResult SimProcesses::Spawn(const SpawnRequest& request) {
  // Zero means no failure is armed. A failed start clears the switch and uses up no pid.
  if (fail_next_) {
    const int e = fail_next_;
    fail_next_ = 0;
    return {0, e};
  }
  const int pid = next_pid_++;
  processes_[pid] = SimProcess{request};
  return {pid, 0};
}

std::optional<int> SimProcesses::ExitCode(int pid) {
  auto it = processes_.find(pid);
  if (it == processes_.end() || it->second.running) return std::nullopt;
  return it->second.exit_code;
}

bool SimProcesses::Terminate(int pid) {
  auto it = processes_.find(pid);
  if (it == processes_.end() || !it->second.running) return false;
  it->second.running = false;
  it->second.terminated = true;
  it->second.exit_code = 0;
  return true;
}

bool SimProcesses::TerminateInBackground(int pid) {
  if (!Terminate(pid)) return false;
  // Terminate has already turned away unknown and ended pids, so this index finds an existing
  // entry and never adds one, which also keeps the loop in TerminateAllOf valid.
  processes_[pid].ended_in_background = true;
  return true;
}

int SimProcesses::TerminateAllOf(const std::string& executable) {
  int n = 0;
  for (auto& [pid, p] : processes_) {
    if (p.running && p.request.executable == executable) n += TerminateInBackground(pid) ? 1 : 0;
  }
  return n;
}

void SimProcesses::Exit(int pid, int code) {
  auto it = processes_.find(pid);
  if (it == processes_.end()) return;
  it->second.running = false;
  it->second.exit_code = code;
}

std::vector<int> SimProcesses::Running() const {
  std::vector<int> out;
  for (const auto& [pid, p] : processes_) {
    if (p.running) out.push_back(pid);
  }
  return out;
}

}  // namespace ZorvWeb::platform::sim
