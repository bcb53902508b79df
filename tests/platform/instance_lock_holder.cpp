// Test helper: holds the instance lock in `folder` like a running first copy would.
// argv: folder window(0|1) [application folder]. Prints "ready" once serving; exits when
// asked to show itself, or after 20 seconds.
#include <cstdio>
#include <string>

#include "platform/posix/asio_dispatcher.h"
#include "platform/posix/instance_lock_posix.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  ZorvWeb::platform::posix::AsioDispatcher d;
  ZorvWeb::platform::posix::PosixInstanceLock lock(d, argv[1]);
  if (lock.TryAcquire(argc == 4 ? argv[3] : "") != ZorvWeb::platform::LockResult::Acquired) {
    std::puts("busy");
    return 1;
  }
  const bool window = std::string(argv[2]) == "1";
  lock.Serve([window] { return window; },
             [&d] {
               std::puts("shown");
               std::fflush(stdout);
               d.Quit();
             });
  d.PostAfter(std::chrono::seconds(20), [&d] { d.Quit(); });
  std::puts("ready");
  std::fflush(stdout);
  d.Run();
  return 0;
}
