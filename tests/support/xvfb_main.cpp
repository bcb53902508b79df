// main() of the gui tests: runs them on a private Xvfb display of their own, never on the
// user's screen. Listing the tests (for CTest) starts no display.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  int fds[2];
  if (::pipe(fds) != 0) return 2;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  const std::string fd = std::to_string(fds[1]);
  char xvfb[] = "Xvfb";
  char opt_fd[] = "-displayfd", opt_tcp[] = "-nolisten", tcp[] = "tcp", opt_screen[] = "-screen", zero[] = "0",
       size[] = "1280x800x24";
  std::string fd_arg = fd;
  char* args[] = {xvfb, opt_fd, fd_arg.data(), opt_tcp, tcp, opt_screen, zero, size, nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "Xvfb", &fa, nullptr, args, environ) != 0) {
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
  ::setenv("DISPLAY", display.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("GTK_A11Y", "none", 1);

  const int rc = RUN_ALL_TESTS();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return rc;
}
