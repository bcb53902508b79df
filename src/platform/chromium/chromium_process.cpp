#include "platform/chromium/chromium_process.h"
#include "platform/chromium/dispatcher_gate.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

extern char** environ;

namespace ZorvWeb::platform::chromium {

struct ChromiumProcess::State {
  Dispatcher* dispatcher = nullptr;
  pid_t pid = -1;
  std::mutex mu;
  std::condition_variable ended_cv;
  bool ended = false;  // the process is a zombie or reaped: its pid must not be signalled
  // Dispatcher-thread side.
  bool exited = false;
  // Cleared by the destructor, so that an exit report still queued on the dispatcher does nothing.
  // It has no lock, which ties destruction to the dispatcher thread.
  bool alive = true;
  int status = -1;
  std::vector<Promise<int>> waiters;
  std::thread waiter;
};

namespace {

void WaitLoop(std::shared_ptr<ChromiumProcess::State> s) {
  siginfo_t info{};
  for (;;) {
    // Wait without reaping first, so the pid cannot be reused while Signal may still use it.
    int r = ::waitid(P_PID, static_cast<id_t>(s->pid), &info, WEXITED | WNOWAIT);
    if (r == 0 || errno != EINTR) break;
  }
  {
    std::lock_guard lock(s->mu);
    s->ended = true;
  }
  s->ended_cv.notify_all();
  int raw = 0;
  while (::waitpid(s->pid, &raw, 0) < 0 && errno == EINTR) {
  }
  int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : (WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1);
  PostThroughGate(s->dispatcher, [s, status] {
    if (!s->alive) return;
    s->exited = true;
    s->status = status;
    auto waiters = std::move(s->waiters);
    s->waiters.clear();
    for (auto& w : waiters) w.Set(status);
  });
}

// Duplicates onto the lowest free number from 10 up. The copy closes on exec, so the child keeps
// only what dup2 places on 3 and 4.
int DupHigh(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 10); }

}  // namespace

ChromiumProcess::ChromiumProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<ChromiumProcess>> ChromiumProcess::Spawn(Dispatcher& dispatcher,
                                                                const std::vector<std::string>& argv,
                                                                bool keep_output, int& write_fd,
                                                                int& read_fd,
                                                                const std::vector<std::pair<std::string, std::string>>& env) {
  if (argv.empty()) return Fail("no executable");
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) return Fail(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return Fail(std::string("pipe: ") + std::strerror(errno));
  }
  // The child's ends move above the low numbers first, so that dup2 onto 3 and 4 never
  // meets a descriptor that is already 3 or 4 (dup2 onto itself would keep close-on-exec).
  int child_in = DupHigh(to_child[0]);
  int child_out = DupHigh(from_child[1]);
  ::close(to_child[0]);
  ::close(from_child[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!keep_output) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, child_in, 3);
  posix_spawn_file_actions_adddup2(&actions, child_out, 4);
  // Must follow the dup2 steps, because their sources are numbered 10 or higher and would already
  // be closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals and the signal mask survive exec, so both are reset rather than passed on from
  // this program.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group whose id is the child's pid, which is what lets Signal address the
  // group as -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  std::vector<std::string> env_text;
  // An entry in `env` replaces the inherited variable of that name, and an empty value removes it:
  // {"LANG", "C"} yields LANG=C, {"LANG", ""} leaves LANG unset.
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    const auto key = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : env) replaced = replaced || k == key;
    if (!replaced) env_text.emplace_back(entry);
  }
  for (const auto& [k, v] : env) {
    if (!v.empty()) env_text.push_back(k + "=" + v);
  }
  // Pointers are taken only once env_text is complete, since its growth would move the strings.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int rc = ::posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(child_in);
  ::close(child_out);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    return Fail("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  // Set only on success; from here the caller owns both descriptors.
  write_fd = to_child[1];
  read_fd = from_child[0];
  auto state = std::make_shared<State>();
  state->dispatcher = &dispatcher;
  state->pid = pid;
  state->waiter = std::thread(WaitLoop, state);
  return std::unique_ptr<ChromiumProcess>(new ChromiumProcess(state));
}

ChromiumProcess::~ChromiumProcess() {
  // The order matters: disarm the queued report, kill, then join, which returns only after the
  // child is reaped.
  state_->alive = false;
  Signal(SIGKILL);
  state_->waiter.join();
  // Waiting coroutines must not wait for ever; they resume and find their owner gone.
  auto waiters = std::move(state_->waiters);
  for (auto& w : waiters) w.Set(-1);
}

pid_t ChromiumProcess::Pid() const { return state_->pid; }
bool ChromiumProcess::Exited() const { return state_->exited; }
int ChromiumProcess::ExitStatus() const { return state_->exited ? state_->status : -1; }

Task<int> ChromiumProcess::WaitForExit() {
  // Keeps the state valid if the ChromiumProcess is destroyed while this coroutine is suspended;
  // the result is then -1.
  auto state = state_;
  if (state->exited) co_return state->status;
  Promise<int> promise(*state->dispatcher);
  state->waiters.push_back(promise);
  co_return co_await promise.GetFuture();
}

// Blocks the calling thread, but needs no dispatcher turn because the waiter thread sets `ended`
// directly. Exited() can therefore still be false after this returns true.
bool ChromiumProcess::WaitEndedFor(std::chrono::milliseconds bound) {
  std::unique_lock lock(state_->mu);
  return state_->ended_cv.wait_for(lock, bound, [&] { return state_->ended; });
}

// Holding the lock across both kills keeps the pid valid, as WaitLoop must take it to set `ended`
// before it reaps.
void ChromiumProcess::Signal(int signal) {
  std::lock_guard lock(state_->mu);
  if (state_->ended) return;
  ::kill(-state_->pid, signal);
  ::kill(state_->pid, signal);
}

}  // namespace ZorvWeb::platform::chromium
