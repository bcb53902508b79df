// main() of the gui tests: runs them on a private Xvfb display of their own, never on the
// user's screen. Listing the tests (for CTest) starts no display.
// The tests go on only with a display that is known to be their own and up (support/xvfb.h).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/xvfb.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  // GTK records recent files and caches under these; keep the user's own folders untouched.
  char home[] = "/tmp/zorv-gui-XXXXXX";
  if (!::mkdtemp(home)) {
    std::fprintf(stderr, "gui tests: no temporary folder\n");
    return 2;
  }
  ZorvWeb::testing::Xvfb x;
  if (!x.Start(std::filesystem::path(home) / "xvfb.log")) {
    std::fprintf(stderr, "gui tests: no display of their own: %s\n", x.Problem().c_str());
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 2;
  }

  ::setenv("DISPLAY", x.Display().c_str(), 1);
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
  x.Stop();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return rc;
}
