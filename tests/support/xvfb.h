#pragma once
// A private Xvfb display for a test, and display numbers that look taken but do not work.
//
// Many test processes start side by side, each with an Xvfb that picks the first free display
// number. A display counts only when it is known to be this test's own and up: its Xvfb has
// written the whole number, still runs, and completes an X connection setup. Otherwise that
// Xvfb is ended and another is started.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gtk/gtk_toolkit.h"

namespace ZorvWeb::testing {

class Xvfb {
 public:
  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() { Stop(); }

  // Starts an Xvfb, trying again a few times; false with the reason and Xvfb's output in
  // Problem(). `log` collects Xvfb's output.
  bool Start(const std::filesystem::path& log) {
    for (int i = 0; i < 5 && display_.empty(); ++i) StartOnce(log);
    if (display_.empty()) {
      std::ifstream in(log);
      problem_ += "; Xvfb said:\n" + std::string(std::istreambuf_iterator<char>(in), {});
    }
    return !display_.empty();
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::string& Display() const { return display_; }
  const std::string& Problem() const { return problem_; }

 private:
  void StartOnce(const std::filesystem::path& log) {
    int fds[2];
    // Both ends close on exec; the child hands on only its own copy of the write end.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      problem_ = "no pipe";
      return;
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // The display goes with the test, even when it is killed.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) std::_Exit(127);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      // Above the standard descriptors, and left open across exec.
      const int w = ::fcntl(fds[1], F_DUPFD, 3);
      if (w < 0) std::_Exit(127);
      const std::string fd = std::to_string(w);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
               "1280x800x24", static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
      ::close(fds[0]);
      problem_ = "cannot start Xvfb";
      return;
    }
    // Xvfb writes the number and then a newline in two writes: read up to the newline (or
    // the end), so it never writes into a closed pipe, which ends it.
    std::string number;
    bool complete = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!complete && std::chrono::steady_clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') {
        complete = true;
      } else {
        number.push_back(c);
      }
    }
    ::close(fds[0]);
    if (!complete || number.empty()) {
      problem_ = "Xvfb named no display";
      Stop();
      return;
    }
    const std::string display = ":" + number;
    // Still running after the setup means the server that answered is this one: no other
    // can take its number while it runs.
    if (!platform::gtk::XDisplayAnswers(display, &problem_) || ::waitpid(pid_, nullptr, WNOHANG) != 0) {
      if (problem_.empty()) problem_ = "Xvfb on " + display + " ended";
      Stop();
      return;
    }
    display_ = display;
  }

  pid_t pid_ = -1;
  std::string display_;
  std::string problem_;
};

// A display number held the way an X server holds one (its lock file), so no Xvfb takes it,
// with nothing that answers (`listening` false: connections are refused) or a socket that
// takes connections and never replies (`listening` true).
class UnansweringDisplay {
 public:
  explicit UnansweringDisplay(bool listening) {
    for (int n = 600 + ::getpid() % 300, tries = 0; tries < 300 && display_.empty(); ++tries, ++n) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
      if (fd < 0) continue;
      char pid[16];
      std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
      [[maybe_unused]] const auto w = ::write(fd, pid, 11);
      ::close(fd);
      const std::string socket_path = "/tmp/.X11-unix/X" + std::to_string(n);
      struct stat st {};
      if (::lstat(socket_path.c_str(), &st) == 0) {  // left by some server; not ours to remove
        ::unlink(lock.c_str());
        continue;
      }
      lock_ = lock;
      display_ = ":" + std::to_string(n);
      if (!listening) break;
      ::mkdir("/tmp/.X11-unix", 01777);
      listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
      if (listen_fd_ >= 0 && ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::listen(listen_fd_, 16) == 0) {
        socket_ = socket_path;
      } else {
        display_.clear();
      }
    }
  }
  ~UnansweringDisplay() {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (!socket_.empty()) ::unlink(socket_.c_str());
    if (!lock_.empty()) ::unlink(lock_.c_str());
  }
  UnansweringDisplay(const UnansweringDisplay&) = delete;
  UnansweringDisplay& operator=(const UnansweringDisplay&) = delete;

  // Empty when no number could be held.
  const std::string& Display() const { return display_; }

 private:
  std::string display_;
  std::string lock_;
  std::string socket_;
  int listen_fd_ = -1;
};

}  // namespace ZorvWeb::testing
