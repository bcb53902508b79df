/*
 * Hands folders and web addresses to the desktop through xdg-open, run without a shell so that the
 * target stays one argument whatever characters it holds. A failed start is only logged: true from
 * OpenUrl means the address was accepted, not that a page opened.
 */
#include "platform/posix/shell_posix.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/log.h"

extern char** environ;

namespace ZorvWeb::platform::posix {
namespace {

void Open(const std::string& target) {
  std::string program = "xdg-open", arg = target;
  char* argv[] = {program.data(), arg.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "xdg-open", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    LogWarning("shell", "cannot run xdg-open for " + target);
    return;
  }
  // xdg-open hands over and ends; reap it so that it leaves no zombie.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

void PosixShell::OpenFolder(const std::string& path) { Open(path); }

bool PosixShell::OpenUrl(const std::string& url) {
  // rfind from position 0 tests the prefix alone, in lower case.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
  Open(url);
  return true;
}

}  // namespace ZorvWeb::platform::posix
