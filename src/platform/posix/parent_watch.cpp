#include "platform/posix/parent_watch.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace ZorvWeb::platform::posix {

void EndWithParent() {
  const char* v = std::getenv(kParentPidVariable);
  if (!v) return;
  const long parent = std::strtol(v, nullptr, 10);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The starter may have gone before the request above took effect.
  if (parent > 0 && ::getppid() != parent) std::_Exit(0);
}

}  // namespace ZorvWeb::platform::posix
