/*
 * Keeps one running copy per user and lets a later copy talk to the first. TryAcquire picks a
 * private runtime folder, then takes a flock on a file there and another on the application
 * folder. The holder calls Serve, which starts a thread that accepts connections on a socket in
 * the same runtime folder; a copy told HeldElsewhere uses PeerHasWindow and AskPeerToShow, which
 * send one line through Ask. Requests that touch the window are posted to the dispatcher, so the
 * accepting thread never runs the callbacks itself.
 */
#include "platform/posix/instance_lock_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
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

// The folder must be ours, a real folder, and closed to everyone else. Empty when it is;
// otherwise why not.
std::string EnsurePrivateFolder(const std::filesystem::path& dir) {
  // An existing folder is accepted here and judged by the checks below, since someone else may
  // have made it.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot make " + dir.string() + ": " + std::strerror(errno);
  }
  struct stat st {};
  // lstat rather than stat: a symbolic link under this name must show up as a link and be refused,
  // not be followed to a folder elsewhere.
  if (::lstat(dir.c_str(), &st) != 0) return "cannot see " + dir.string() + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a folder";
  if (st.st_uid != ::getuid()) {
    return dir.string() + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  }
  // Any group or other permission bit triggers the chmod: 0755 & 0077 is 0055, so the folder is
  // narrowed to 0700, while 0700 passes untouched.
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return "cannot close " + dir.string() + " to other users: " + std::strerror(errno);
  }
  return {};
}

// The runtime folders to try, best first. The one in /tmp has a name any user can take
// first; the one in the home folder no other user can.
std::vector<std::filesystem::path> DefaultFolders() {
  // When this variable names a folder of this user, it is the only candidate. Otherwise the
  // temporary folder comes first and the one under the home folder second.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
    struct stat st {};
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
      return {std::filesystem::path(xdg) / "zorvweb"};
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  std::vector<std::filesystem::path> out{std::filesystem::path(tmp && *tmp == '/' ? tmp : "/tmp") /
                                         ("zorvweb-" + std::to_string(::getuid()))};
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h == '/') {
    home = h;
  } else {
    // Without a usable HOME, the home folder comes from the user database.
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) home = found->pw_dir;
  }
  if (!home.empty()) out.push_back(std::filesystem::path(home) / ".cache" / "zorvweb-run");
  return out;
}

// The kernel supplies these credentials, so the peer cannot claim another user id. A failed query
// counts as a different user.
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
  // The terminating null must fit too: with the 108 bytes Linux gives sun_path, a path of 107
  // characters passes and one of 108 is refused.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Bounds each blocking call on the socket, so that a silent peer cannot hold up the other side for
// good.
void SetTimeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

PosixInstanceLock::PosixInstanceLock(Dispatcher& dispatcher, std::filesystem::path folder)
    : dispatcher_(dispatcher) {
  if (folder.empty()) {
    candidates_ = DefaultFolders();
  } else {
    candidates_.push_back(std::move(folder));
  }
}

PosixInstanceLock::~PosixInstanceLock() {
  // The thread polls the descriptors closed below, so it is woken through the pipe and joined
  // first.
  if (acceptor_.joinable()) {
    char c = 'q';
    [[maybe_unused]] auto n = ::write(wake_pipe_[1], &c, 1);
    acceptor_.join();
  }
  for (int fd : {listen_fd_, wake_pipe_[0], wake_pipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
  // Removed while the lock is still held: after the lock goes, a new copy could bind its own
  // socket under this name, and this would delete it.
  if (listen_fd_ >= 0) ::unlink((folder_ / kSocketName).c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the flock
  if (app_folder_fd_ >= 0) ::close(app_folder_fd_);
}

// Takes the user's lock first and the application folder's second. Both descriptors stay open
// after success, because closing them would drop the locks. HeldElsewhere leaves folder_ set,
// which Ask needs to find the socket of the running copy.
LockResult PosixInstanceLock::TryAcquire(const std::filesystem::path& app_folder) {
  problem_.clear();
  folder_.clear();
  for (std::size_t i = 0; i < candidates_.size() && folder_.empty(); ++i) {
    const auto& dir = candidates_[i];
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);  // ~/.cache may not be there yet
    std::string why = EnsurePrivateFolder(dir);
    if (why.empty()) {
      folder_ = dir;
    } else if (i + 1 < candidates_.size()) {
      LogWarning("instance", why + "; using " + candidates_[i + 1].string() + " instead");
      problem_ += why + "; ";
    } else {
      problem_ += why;
    }
  }
  if (folder_.empty()) {
    if (problem_.empty()) problem_ = "no runtime folder";
    LogError("instance", "cannot use a runtime folder: " + problem_);
    return LockResult::Failed;
  }
  // A fallback folder worked, so the complaints about earlier ones are no longer the reason for
  // any failure.
  problem_.clear();

  const auto path = folder_ / kLockName;
  lock_fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) {
    problem_ = "cannot open " + path.string() + ": " + std::strerror(errno);
    return LockResult::Failed;
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, because the close that follows may overwrite errno.
    const int err = errno;
    ::close(lock_fd_);
    lock_fd_ = -1;
    if (err == EWOULDBLOCK) return LockResult::HeldElsewhere;
    problem_ = "cannot lock " + path.string() + ": " + std::strerror(err);
    return LockResult::Failed;
  }
  if (app_folder.empty()) return LockResult::Acquired;

  // The data's own guard: held by whichever copy runs on this folder, of whatever user.
  const auto release = [this] {
    ::close(lock_fd_);
    lock_fd_ = -1;
  };
  // flock needs no write access, so a read-only descriptor of the folder is enough.
  app_folder_fd_ = ::open(app_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (app_folder_fd_ < 0) {
    problem_ = "cannot open the application folder " + app_folder.string() + ": " + std::strerror(errno);
    release();
    return LockResult::Failed;
  }
  if (::flock(app_folder_fd_, LOCK_EX | LOCK_NB) == 0) return LockResult::Acquired;
  const int err = errno;
  if (err == EWOULDBLOCK) {
    ::close(app_folder_fd_);
    app_folder_fd_ = -1;
    // The user's lock is given back too, so that this copy, which will not run on the folder, does
    // not appear to be the running one.
    release();
    return LockResult::FolderInUse;
  }
  // A file system without locks: the user's own lock still holds.
  LogWarning("instance", "cannot lock the application folder " + app_folder.string() + ": " + std::strerror(err));
  return LockResult::Acquired;
}

// Sends one request line and collects the reply until the peer closes the connection. Every
// failure, from an overlong path to a timeout, yields an empty string, which PeerHasWindow reads
// as no window.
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

// Does nothing without the lock or when already serving. The callbacks are stored before the
// thread starts, since its first request may need them.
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
    // Waits without a time limit on both the socket and the wake pipe, so the thread sleeps until
    // a client comes or the destructor writes its byte.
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

// Reads up to a newline, 32 characters or the end of input, one byte at a time. An unknown request
// gets no reply, only the closed connection.
void PosixInstanceLock::Answer(int client) {
  std::string line;
  char c;
  while (line.size() < 32 && ::recv(client, &c, 1, 0) == 1 && c != '\n') line.push_back(c);
  std::string reply;
  if (line == "query") {
    // The answer comes from the dispatcher thread, which owns the window state.
    auto answer = std::make_shared<std::promise<bool>>();
    auto result = answer->get_future();
    // The promise is shared because this call may run after the wait below has given up; its
    // set_value then still has a live object to write to.
    dispatcher_.Post([answer, this] { answer->set_value(has_window_ && has_window_()); });
    // Two seconds stay below the three the asker waits in Ask, so a busy dispatcher normally
    // yields "0" rather than a timeout there.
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
