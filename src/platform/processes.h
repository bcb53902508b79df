#pragma once
// Starting and ending helper programs. Only processes this program started can be asked
// about or ended through here; nothing ever goes through a shell.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZorvWeb::platform {

struct SpawnRequest {
  std::string executable;                 // full path; no search, no shell
  std::vector<std::string> args;          // argv[1..]; each stays one argument
  std::string working_dir;                // empty: the current one
  std::vector<std::pair<std::string, std::string>> env;  // added to the program's environment
  std::vector<std::string> unset_env;                    // not inherited from the program
};

struct SpawnResult {
  int pid = 0;    // 0 when nothing was started
  int error = 0;  // errno of the failed start
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Dispatcher thread. Starts the program with no inherited descriptors beyond 0-2; the child
  // ends when this program does.
  virtual SpawnResult Spawn(const SpawnRequest& request) = 0;
  // Exit code of a started process that has ended (reaping it at the first ask; later asks get
  // the same answer), nullopt while it runs or when the pid is not one of ours.
  virtual std::optional<int> ExitCode(int pid) = 0;
  // Ends a started process that still runs and reaps it before returning: a grace period to
  // end, then a kill. False when it was not running.
  virtual bool Terminate(int pid) = 0;
  // Returns at once. Asks a started process that still runs to end; the grace period, the kill
  // after it and the reaping happen on a thread of the backend's own. False when it was not
  // running (or is already ending).
  virtual bool TerminateInBackground(int pid) = 0;
  // Blocks until every process handed to TerminateInBackground has been reaped (or, killed and
  // still not gone, given up on).
  virtual void WaitForBackgroundEnds() = 0;
  // Returns at once. Asks every process of this user whose program is `executable` (started by
  // this run or an earlier one) to end; those that are ours end in the background, as above.
  // Returns how many were asked.
  virtual int TerminateAllOf(const std::string& executable) = 0;
};

}  // namespace ZorvWeb::platform
