#include "platform/posix/processes_posix.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/log.h"
#include "platform/posix/parent_watch.h"

extern char** environ;

namespace ZorvWeb::platform::posix {
namespace {

int Decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

PosixProcesses::~PosixProcesses() {
  for (int pid : std::set<int>(children_)) Terminate(pid);
}

SpawnResult PosixProcesses::Spawn(const SpawnRequest& request) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    bool replaced = kv.rfind(std::string(kParentPidVariable) + "=", 0) == 0;
    for (const auto& [k, v] : request.env) replaced = replaced || kv.rfind(k + "=", 0) == 0;
    if (!replaced) env_strings.emplace_back(kv);
  }
  for (const auto& [k, v] : request.env) env_strings.push_back(k + "=" + v);
  env_strings.push_back(std::string(kParentPidVariable) + "=" + std::to_string(::getpid()));

  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string exe = request.executable;
  argv.push_back(exe.data());
  std::vector<std::string> args = request.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (!request.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, request.working_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling, whatever this program blocks or catches.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {0, rc};
  children_.insert(pid);
  return {pid, 0};
}

bool PosixProcesses::Reap(int pid, std::chrono::milliseconds bound, int* status) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
      children_.erase(pid);
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<int> PosixProcesses::ExitCode(int pid) {
  if (!children_.count(pid)) return std::nullopt;
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid) {
    children_.erase(pid);
    return Decode(status);
  }
  return std::nullopt;
}

bool PosixProcesses::Terminate(int pid) {
  if (!children_.count(pid)) return false;
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) {
    children_.erase(pid);
    return false;
  }
  ::kill(pid, SIGTERM);
  if (!Reap(pid, std::chrono::milliseconds(1500), &status)) {
    ::kill(pid, SIGKILL);
    Reap(pid, std::chrono::seconds(5), &status);
  }
  return true;
}

int PosixProcesses::TerminateAllOf(const std::string& executable) {
  std::error_code ec;
  const auto wanted = std::filesystem::weakly_canonical(executable, ec);
  int ended = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
    std::error_code link_ec;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_ec);
    if (link_ec || exe != wanted) continue;
    const int pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    if (children_.count(pid)) {
      ended += Terminate(pid) ? 1 : 0;
    } else if (::kill(pid, SIGTERM) == 0) {
      ++ended;
    }
  }
  return ended;
}

}  // namespace ZorvWeb::platform::posix
