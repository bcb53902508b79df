// main() of the gui tests: runs them on a private Xvfb display of their own, never on the
// user's screen. Listing the tests (for CTest) starts no display.
//
// Many test processes start side by side, each with an Xvfb that picks the first free display
// number. A test only goes on with a display that is known to be its own and up: its Xvfb
// has written the whole number, is still running, and completes an X connection setup.
// Otherwise that Xvfb is ended and another is started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gtk/gtk_toolkit.h"

namespace {

namespace fs = std::filesystem;

constexpr int kAttempts = 5;
constexpr auto kNumberBound = std::chrono::seconds(30);

struct Xvfb {
  pid_t pid = -1;
  std::string display;
};

void Stop(Xvfb& x) {
  if (x.pid <= 0) return;
  ::kill(x.pid, SIGTERM);
  ::waitpid(x.pid, nullptr, 0);
  x.pid = -1;
}

bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

// One Xvfb, its output in `log`. Empty display (and the reason in `why`) when it is not up.
Xvfb StartOne(const fs::path& log, std::string& why) {
  Xvfb x;
  int fds[2];
  // Both ends close on exec; the child hands on only its own copy of the write end.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    why = "no pipe";
    return x;
  }
  const pid_t parent = ::getpid();
  x.pid = ::fork();
  if (x.pid == 0) {
    // The display goes with the tests, even when they are killed.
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
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24",
             static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(fds[1]);
  if (x.pid < 0) {
    ::close(fds[0]);
    why = "cannot start Xvfb";
    return x;
  }
  // Xvfb writes the number and then a newline in two writes: read up to the newline (or the
  // end), so it never writes into a closed pipe, which ends it.
  std::string number;
  bool complete = false;
  const auto until = std::chrono::steady_clock::now() + kNumberBound;
  while (!complete && std::chrono::steady_clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    const ssize_t n = ::read(fds[0], &c, 1);
    if (n <= 0) break;
    if (c == '\n') {
      complete = true;
    } else {
      number.push_back(c);
    }
  }
  ::close(fds[0]);
  if (!complete || number.empty()) {
    why = "Xvfb named no display";
    Stop(x);
    return x;
  }
  const std::string display = ":" + number;
  if (!ZorvWeb::platform::gtk::XDisplayAnswers(display, &why) || !Running(x.pid)) {
    // Still running afterwards means the server that answered is this one: no other can take
    // its number while it runs.
    if (why.empty()) why = "Xvfb on " + display + " ended";
    Stop(x);
    return x;
  }
  x.display = display;
  return x;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  // GTK records recent files and caches under these; keep the user's own folders untouched.
  char home[] = "/tmp/zorv-gui-XXXXXX";
  if (!::mkdtemp(home)) {
    std::fprintf(stderr, "gui tests: no temporary folder\n");
    return 2;
  }
  const fs::path log = fs::path(home) / "xvfb.log";
  Xvfb x;
  std::string why;
  for (int i = 0; i < kAttempts && x.display.empty(); ++i) x = StartOne(log, why);
  if (x.display.empty()) {
    std::fprintf(stderr, "gui tests: no display of their own after %d tries (%s); Xvfb said:\n%s\n", kAttempts,
                 why.c_str(), ReadAll(log).c_str());
    std::error_code ec;
    fs::remove_all(home, ec);
    return 2;
  }

  ::setenv("DISPLAY", x.display.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("GTK_A11Y", "none", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);  // no settings daemon here; nothing to keep
  for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    const std::string dir = std::string(home) + "/" + var;
    ::mkdir(dir.c_str(), 0700);
    ::setenv(var, dir.c_str(), 1);
  }
  ::setenv("NO_AT_BRIDGE", "1", 1);

  const int rc = RUN_ALL_TESTS();
  Stop(x);
  std::error_code ec;
  fs::remove_all(home, ec);
  return rc;
}
