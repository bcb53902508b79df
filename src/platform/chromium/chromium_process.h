#pragma once
// One browser process: spawned with an argument vector and the DevTools pipe on fds 3 and
// 4, in a process group of its own, reaped by a waiter thread so that no zombie is left.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatcher.h"
#include "platform/result.h"
#include "platform/task.h"

namespace ZorvWeb::platform::chromium {

struct SpawnedBrowser;

class ChromiumProcess {
 public:
  // Dispatcher thread. Starts argv[0] (searched on PATH); on success `write_fd`/`read_fd`
  // are our ends of the pipe (close-on-exec). stdin, stdout and stderr go to /dev/null
  // unless `keep_output`. `env` is set in (or, with an empty value, removed from) the
  // environment the browser inherits.
  static Result<std::unique_ptr<ChromiumProcess>> Spawn(
      Dispatcher& dispatcher, const std::vector<std::string>& argv, bool keep_output, int& write_fd,
      int& read_fd, const std::vector<std::pair<std::string, std::string>>& env = {});
  // Dispatcher thread. Kills a process still running, then waits for its waiter thread.
  ~ChromiumProcess();
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  pid_t Pid() const;
  // Dispatcher thread. True once the exit has reached the dispatcher.
  bool Exited() const;
  // The exit code, or 128 + signal; -1 while running.
  int ExitStatus() const;
  // Dispatcher thread. Completes (on the dispatcher) with ExitStatus() once the process ended.
  Task<int> WaitForExit();
  // Any thread. Blocks until the process has ended or `bound` has passed; true when ended.
  bool WaitEndedFor(std::chrono::milliseconds bound);
  // Any thread. Sends `signal` to the process group while the process has not been reaped.
  void Signal(int signal);

 public:
  struct State;  // shared with the helper threads

 private:
  explicit ChromiumProcess(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace ZorvWeb::platform::chromium
