/*
 * Runs a child program for a test with its output caught in two pipes, and helps tests find and
 * await loopback ports. Output moves from the non-blocking pipes into string buffers whenever a
 * method drains them; ReadLine removes the lines it returns, so Stdout later gives only the rest.
 * Wait reaps the child and stores its status, and that stored status stops later signals to a pid
 * the system may have reused. Buffers and status have no lock, so keep one object on one thread.
 */
#include "child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace ZorvWeb::qudo::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait forever".
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           std::map<std::string, std::optional<std::string>> env) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    // Names listed in env are left out here whatever their value; the next loop adds back those
    // with a value, so an override never appears twice and a nullopt removes the variable.
    if (env.count(name) == 0) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) env_strings.push_back(name + "=" + *value);
  }
  // These pointers refer to the strings' own storage, so argv and env_strings must not change
  // until the spawn is done. Both arrays need the closing null pointer.
  std::vector<char*> argv_ptrs;
  for (auto& a : argv) argv_ptrs.push_back(a.data());
  argv_ptrs.push_back(nullptr);
  std::vector<char*> env_ptrs;
  for (auto& e : env_strings) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 on 1 and
  // 2 do not carry the flag and stay open. An early return leaves pid_ at -1, so Started() is
  // false.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv_ptrs[0], &actions, nullptr, argv_ptrs.data(), env_ptrs.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or the pipes would never report end of output after the
  // child is gone.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  // Drain reads until nothing is left, which on a blocking pipe would hang while the child is
  // alive but silent.
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    // SIGTERM first: a server that forks (danted) takes its children down only on an orderly end.
    kill(pid_, SIGTERM);
    // Wait also empties the pipes, so a child that writes a lot while shutting down can still
    // finish.
    if (!Wait(std::chrono::seconds(10))) {
      kill(pid_, SIGKILL);
      Wait(std::chrono::seconds(30));
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

void ChildProcess::Drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // Zero means end of output; a negative result includes an empty non-blocking pipe. Callers
    // cannot tell them apart from this return.
    if (n <= 0) return;
    into.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Looks at buffered text before polling, since one read can bring several lines: "a\nb\n"
    // gives "a" now and "b" on the next call without waiting.
    auto newline = out_.find('\n');
    if (newline != std::string::npos) {
      std::string line = out_.substr(0, newline);
      out_.erase(0, newline + 1);
      return line;
    }
    pollfd p{out_fd_, POLLIN, 0};
    int ready = poll(&p, 1, RemainingMs(deadline));
    if (ready <= 0) return std::nullopt;
    // Poll also wakes when the child's end closes, so an unchanged size is what reveals the end.
    // An unfinished last line stays in out_ for Stdout.
    size_t before = out_.size();
    Drain(out_fd_, out_);
    if (out_.size() == before) return std::nullopt;  // end of output
  }
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0 && !status_) kill(pid_, signal);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Death by SIGKILL (9) gives 137, as a shell would report it.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // Tested after waitpid, so even a zero timeout checks the child once.
    if (Clock::now() >= deadline) return std::nullopt;
    // Keep the pipes from filling up while waiting, so a chatty child cannot block.
    Drain(out_fd_, out_);
    Drain(err_fd_, err_);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ChildProcess::Stdout() {
  Drain(out_fd_, out_);
  return out_;
}

std::string ChildProcess::Stderr() {
  Drain(err_fd_, err_);
  return err_;
}

namespace {

// The loopback address of either family, with a port.
socklen_t LoopbackAddress(bool ipv6, uint16_t port, sockaddr_storage& storage) {
  // Clears the fields not set below, such as the IPv6 scope id.
  storage = {};
  if (ipv6) {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_addr = in6addr_loopback;
    address->sin6_port = htons(port);
    return sizeof(sockaddr_in6);
  }
  auto* address = reinterpret_cast<sockaddr_in*>(&storage);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address->sin_port = htons(port);
  return sizeof(sockaddr_in);
}

}  // namespace

// Binding to port 0 lets the kernel pick a port, which getsockname then reads back. The result is
// 0 if either call fails, for example without an IPv6 loopback.
uint16_t FreeLoopbackPort(bool ipv6) {
  int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage address;
  socklen_t length = LoopbackAddress(ipv6, 0, address);
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  close(fd);
  return port;
}

bool WaitForListener(uint16_t port, std::chrono::milliseconds timeout, bool ipv6) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Each try uses a new socket, because one whose connect failed cannot portably be used again.
    // The listener sees the successful try as a connection that closes without sending anything.
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address;
    socklen_t length = LoopbackAddress(ipv6, port, address);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    close(fd);
    if (ok) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace ZorvWeb::qudo::testing
