/*
 * Starts child processes, collects their exit codes and ends them in steps: SIGTERM, then SIGKILL
 * after the grace time. Spawn records the pid in children_, and ReapLocked moves it to exit_codes_
 * once waitpid reports the end. TerminateInBackground queues a child in ending_ for a single
 * reaper thread, which follows up and wakes those waiting on ended_. One mutex guards all of these
 * lists, and the methods ending in Locked expect it to be held.
 */
#include "platform/posix/processes_posix.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "platform/log.h"
#include "platform/posix/parent_watch.h"

extern char** environ;

namespace ZorvWeb::platform::posix {
namespace {

// Folds both kinds of end into one number, as shells do: exit(3) gives 3, death by SIGKILL (9)
// gives 128 + 9 = 137.
int Decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// How long a killed process may take to go before it is given up on.
constexpr std::chrono::seconds kAfterKill(5);
// How often the reaper looks at the processes it ends.
constexpr std::chrono::milliseconds kReapPoll(5);

// Matches the whole name: "PATH=/bin" has the name PATH but not PAT, whose next character is no
// '='. The size test comes first so that the index stays inside the entry.
bool HasName(std::string_view entry, const std::string& name) {
  return entry.size() > name.size() && entry[name.size()] == '=' && entry.substr(0, name.size()) == name;
}

}  // namespace

PosixProcesses::PosixProcesses(std::chrono::milliseconds grace) : grace_(grace) {}

PosixProcesses::~PosixProcesses() {
  // Copied because TerminateInBackground takes mu_ itself and changes children_ when it reaps.
  std::set<int> children;
  {
    std::lock_guard lock(mu_);
    children = children_;
  }
  for (int pid : children) TerminateInBackground(pid);
  {
    std::lock_guard lock(mu_);
    // Set only after every child has been queued: the reaper leaves once it finds ending_ empty,
    // so the join lasts until each child is reaped or given up on.
    stop_ = true;
  }
  wake_.notify_all();
  if (reaper_.joinable()) reaper_.join();
}

// The child inherits this program's environment, minus the names in unset_env and those given anew
// in env. On failure the result carries pid 0 and the error number.
SpawnResult PosixProcesses::Spawn(const SpawnRequest& request) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    // An inherited value would name this program's own starter; the child must see this process
    // instead, so the entry is dropped here and added afresh below.
    bool replaced = HasName(kv, kParentPidVariable);
    for (const auto& [k, v] : request.env) replaced = replaced || HasName(kv, k);
    for (const auto& k : request.unset_env) replaced = replaced || HasName(kv, k);
    if (!replaced) env_strings.emplace_back(kv);
  }
  for (const auto& [k, v] : request.env) env_strings.push_back(k + "=" + v);
  env_strings.push_back(std::string(kParentPidVariable) + "=" + std::to_string(::getpid()));

  // These hold pointers into env_strings, exe and args, which must not change or go away until
  // posix_spawn returns.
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
  // Standard output and error stay shared with this program; every descriptor from 3 up is closed
  // in the child, so it cannot keep sockets or lock files open.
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
  std::lock_guard lock(mu_);
  children_.insert(pid);
  exit_codes_.erase(pid);  // a reused pid: the old answer is not this process's
  return {pid, 0};
}

// An empty result has three meanings: still running, never started here, or reaped elsewhere.
// Callers tell the first from the others by looking in children_ afterwards. Known codes are
// answered from the map, since waitpid reports an end only once.
std::optional<int> PosixProcesses::ReapLocked(int pid) {
  if (const auto it = exit_codes_.find(pid); it != exit_codes_.end()) return it->second;
  if (!children_.count(pid)) return std::nullopt;
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid) {
    children_.erase(pid);
    exit_codes_[pid] = Decode(status);
    return exit_codes_[pid];
  }
  if (r < 0 && errno == ECHILD) children_.erase(pid);  // reaped elsewhere: nothing to tell
  return std::nullopt;
}

bool PosixProcesses::IsEndingLocked(int pid) const {
  return std::any_of(ending_.begin(), ending_.end(), [pid](const Ending& e) { return e.pid == pid; });
}

std::optional<int> PosixProcesses::ExitCode(int pid) {
  std::lock_guard lock(mu_);
  return ReapLocked(pid);
}

bool PosixProcesses::TerminateInBackground(int pid) {
  {
    std::lock_guard lock(mu_);
    // The order matters: ReapLocked may drop a child that was reaped elsewhere, so membership is
    // tested after it. A child already ending gets no second SIGTERM and keeps its deadline.
    if (IsEndingLocked(pid) || ReapLocked(pid) || !children_.count(pid)) return false;
    // Our unreaped child: the pid cannot have been given to another process.
    ::kill(pid, SIGTERM);
    ending_.push_back({pid, std::chrono::steady_clock::now() + grace_, false});
    if (!reaper_.joinable()) reaper_ = std::thread([this] { ReaperLoop(); });
  }
  wake_.notify_all();
  return true;
}

// With the default grace, a child asked to end at 0 s is killed at 1.5 s and given up on about 5 s
// later. The lock is held except during the waits, which is when other calls get in.
void PosixProcesses::ReaperLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !ending_.empty(); });
    if (ending_.empty()) return;  // asked to stop, with nothing left to end
    const auto now = std::chrono::steady_clock::now();
    const std::size_t before = ending_.size();
    for (auto it = ending_.begin(); it != ending_.end();) {
      // Gone either way: reaped with a code, or dropped because something else had reaped it.
      if (ReapLocked(it->pid) || !children_.count(it->pid)) {
        it = ending_.erase(it);
        continue;
      }
      if (now >= it->next_step) {
        if (it->killed) {
          // Left among the children: a later ask may still reap it.
          LogWarning("process", "process " + std::to_string(it->pid) + " did not end after SIGKILL");
          it = ending_.erase(it);
          continue;
        }
        ::kill(it->pid, SIGKILL);
        it->killed = true;
        it->next_step = now + kAfterKill;
      }
      ++it;
    }
    if (ending_.size() != before) ended_.notify_all();
    // Polls while anything is ending, because a child's exit does not signal this condition
    // variable.
    if (!ending_.empty()) wake_.wait_for(lock, kReapPoll);
  }
}

void PosixProcesses::WaitForBackgroundEnds() {
  std::unique_lock lock(mu_);
  ended_.wait(lock, [this] { return ending_.empty(); });
}

// Also waits for an end that another call began, and then returns true. A child that outlives
// SIGKILL leaves ending_ as well, so true does not prove that it is gone.
bool PosixProcesses::Terminate(int pid) {
  const bool asked = TerminateInBackground(pid);
  std::unique_lock lock(mu_);
  const bool was_ending = IsEndingLocked(pid);  // asked earlier, or just now
  ended_.wait(lock, [&] { return !IsEndingLocked(pid); });
  return asked || was_ending;
}

int PosixProcesses::TerminateAllOf(const std::string& executable) {
  std::error_code ec;
  // The exe links in /proc hold resolved absolute paths, so the given path is resolved before
  // comparing.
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
    bool ours = false;
    {
      std::lock_guard lock(mu_);
      ours = children_.count(pid) > 0;
    }
    // Our own children go through the reaper, which follows up with SIGKILL; others get a single
    // SIGTERM. The result counts processes asked to end, and nothing here waits for them.
    if (ours) {
      ended += TerminateInBackground(pid) ? 1 : 0;
    } else if (::kill(pid, SIGTERM) == 0) {
      ++ended;
    }
  }
  return ended;
}

}  // namespace ZorvWeb::platform::posix
