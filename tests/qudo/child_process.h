#pragma once
// A program started by a test: argv and extra environment, its stdout and stderr collected.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ZorvWeb::qudo::testing {

class ChildProcess {
 public:
  // Starts argv[0] (a path) with the test's environment plus `env` (a value of nullopt removes one).
  ChildProcess(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> env = {});
  ~ChildProcess();  // ends (SIGTERM, then SIGKILL) and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Reads stdout until a full line arrives; nullopt on end of output or after the timeout.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  void Signal(int signal);
  // The exit status once the child ends (128 + signal number when a signal ended it); nullopt
  // when it still runs after the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Everything the child wrote to stdout / stderr so far (reads what is ready, no waiting).
  std::string Stdout();
  std::string Stderr();

 private:
  void Drain(int fd, std::string& into);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> status_;
};

// A TCP port on 127.0.0.1 (or ::1) that was free a moment ago (for peers that need a port given).
uint16_t FreeLoopbackPort(bool ipv6 = false);
// Polls a connect to 127.0.0.1:port (or [::1]:port) until it succeeds or the timeout passes.
bool WaitForListener(uint16_t port, std::chrono::milliseconds timeout, bool ipv6 = false);

}  // namespace ZorvWeb::qudo::testing
