#include "platform/posix/instance_lock_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "platform/log.h"

namespace ZorvWeb::platform::posix {
namespace {

constexpr const char* kLockName = "zorvweb.lock";
constexpr const char* kSocketName = "zorvweb.sock";

// The folder must be ours, a real folder, and closed to everyone else.
bool EnsurePrivateFolder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

bool PeerIsSameUser(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

void SetTimeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

PosixInstanceLock::PosixInstanceLock(Dispatcher& dispatcher, std::filesystem::path folder)
    : dispatcher_(dispatcher), folder_(folder.empty() ? DefaultFolder() : std::move(folder)) {}

PosixInstanceLock::~PosixInstanceLock() {
  if (acceptor_.joinable()) {
    char c = 'q';
    [[maybe_unused]] auto n = ::write(wake_pipe_[1], &c, 1);
    acceptor_.join();
  }
  for (int fd : {listen_fd_, wake_pipe_[0], wake_pipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
  if (listen_fd_ >= 0) ::unlink((folder_ / kSocketName).c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the flock
}

std::filesystem::path PosixInstanceLock::DefaultFolder() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
    struct stat st {};
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
      return std::filesystem::path(xdg) / "zorvweb";
    }
  }
  return std::filesystem::path("/tmp") / ("zorvweb-" + std::to_string(::getuid()));
}

LockResult PosixInstanceLock::TryAcquire() {
  if (!EnsurePrivateFolder(folder_)) {
    LogError("instance", "cannot use the runtime folder " + folder_.string());
    return LockResult::Failed;
  }
  const auto path = folder_ / kLockName;
  lock_fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return LockResult::Failed;
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return LockResult::Acquired;
  const int err = errno;
  ::close(lock_fd_);
  lock_fd_ = -1;
  return err == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Failed;
}

std::string PosixInstanceLock::Ask(const char* request) {
  sockaddr_un addr;
  if (!FillAddress(folder_ / kSocketName, addr)) return {};
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  SetTimeouts(fd, 3);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && PeerIsSameUser(fd)) {
    std::string line = std::string(request) + "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
      char buf[16];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0 && reply.size() < 64) reply.append(buf, n);
    }
  }
  ::close(fd);
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
  return reply;
}

bool PosixInstanceLock::PeerHasWindow() { return Ask("query") == "1"; }

void PosixInstanceLock::AskPeerToShow() { Ask("show"); }

void PosixInstanceLock::Serve(std::function<bool()> has_window, std::function<void()> show) {
  if (lock_fd_ < 0 || acceptor_.joinable()) return;
  has_window_ = std::move(has_window);
  show_ = std::move(show);
  const auto path = folder_ / kSocketName;
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return;
  ::unlink(path.c_str());  // a socket left by a copy that died; we hold the lock, so it is stale
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(listen_fd_, 4) != 0 || ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    LogError("instance", std::string("cannot listen for a second copy: ") + std::strerror(errno));
    return;
  }
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void PosixInstanceLock::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    SetTimeouts(client, 3);
    if (PeerIsSameUser(client)) Answer(client);
    ::close(client);
  }
}

void PosixInstanceLock::Answer(int client) {
  std::string line;
  char c;
  while (line.size() < 32 && ::recv(client, &c, 1, 0) == 1 && c != '\n') line.push_back(c);
  std::string reply;
  if (line == "query") {
    // The answer comes from the dispatcher thread, which owns the window state.
    auto answer = std::make_shared<std::promise<bool>>();
    auto result = answer->get_future();
    dispatcher_.Post([answer, this] { answer->set_value(has_window_ && has_window_()); });
    const bool yes = result.wait_for(std::chrono::seconds(2)) == std::future_status::ready && result.get();
    reply = yes ? "1\n" : "0\n";
  } else if (line == "show") {
    dispatcher_.Post([this] {
      if (show_) show_();
    });
    reply = "ok\n";
  } else {
    return;
  }
  ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace ZorvWeb::platform::posix
