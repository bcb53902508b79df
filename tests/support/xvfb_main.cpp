// main() of the gui tests: runs them on a private Xvfb display of their own, never on the
// user's screen. Listing the tests (for CTest) starts no display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  int fds[2];
  if (::pipe(fds) != 0) return 2;
  const std::string fd = std::to_string(fds[1]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The display goes with the tests, even when they are killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(fds[0]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x800x24",
             static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  if (pid < 0) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 2;
  }
  ::close(fds[1]);
  char buf[32] = {};
  const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
  ::close(fds[0]);
  if (n <= 0) return 2;
  std::string display = ":" + std::string(buf, static_cast<std::size_t>(n));
  while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
  // Xvfb names its display once it listens; still, wait until it completes an X connection
  // setup (byte order, protocol 11.0, no authorisation), which is what GTK will do next.
  const std::string socket_path = "/tmp/.X11-unix/X" + display.substr(1);
  bool ready = false;
  for (int i = 0; i < 1000 && !ready; ++i) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      unsigned char reply = 0;
      ready = ::write(s, setup, sizeof setup) == static_cast<ssize_t>(sizeof setup) && ::read(s, &reply, 1) == 1 &&
              reply == 1;
    }
    ::close(s);
    if (!ready) ::usleep(10000);
  }
  if (!ready) std::fprintf(stderr, "Xvfb on %s does not accept connections\n", display.c_str());
  ::setenv("DISPLAY", display.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("GTK_A11Y", "none", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);  // no settings daemon here; nothing to keep
  // GTK records recent files and caches under these; keep the user's own folders untouched.
  char home[] = "/tmp/zorv-gui-XXXXXX";
  if (::mkdtemp(home)) {
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      const std::string dir = std::string(home) + "/" + var;
      ::mkdir(dir.c_str(), 0700);
      ::setenv(var, dir.c_str(), 1);
    }
  }
  ::setenv("NO_AT_BRIDGE", "1", 1);

  const int rc = RUN_ALL_TESTS();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return rc;
}
