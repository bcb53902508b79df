/*
 * Runs a child process and exchanges JSON messages with it over two pipes, each message ended by a
 * zero byte. The constructor wires the pipes, then Call sends a numbered request and reads until
 * the answer with that number arrives. Bytes beyond that answer stay in the buffer for the next
 * Call. The id counter and buffer have no lock, so calls must not overlap.
 */
#include "raw_pipe_client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace ZorvWeb::bench {

namespace json = boost::json;

namespace {

[[noreturn]] void Fault(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

RawPipeClient::RawPipeClient(const std::vector<std::string>& argv) {
  int to_child[2], from_child[2];
  // Close-on-exec keeps the original pipe ends out of the child; a write end left open there would
  // hide the end of the stream.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) Fault("pipe");
  // Above 4, so that the dup2 onto 3 and 4 below never meets its own source.
  int child_in = ::fcntl(to_child[0], F_DUPFD_CLOEXEC, 10);
  int child_out = ::fcntl(from_child[1], F_DUPFD_CLOEXEC, 10);
  ::close(to_child[0]);
  ::close(from_child[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // dup2 clears close-on-exec on its target, so 3 and 4 survive the exec.
  posix_spawn_file_actions_adddup2(&actions, child_in, 3);
  posix_spawn_file_actions_adddup2(&actions, child_out, 4);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 makes the child leader of a new group numbered by its own pid, which lets the
  // destructor signal its helpers through -pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int rc = ::posix_spawnp(&pid_, argv.at(0).c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(child_in);
  ::close(child_out);
  write_fd_ = to_child[1];
  read_fd_ = from_child[0];
  if (rc != 0) {
    // posix_spawnp returns its error instead of setting errno, which Fault reads.
    errno = rc;
    Fault("spawn " + argv[0]);
  }
}

RawPipeClient::~RawPipeClient() {
  ::close(write_fd_);
  ::close(read_fd_);
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

json::object RawPipeClient::Call(const std::string& method, json::object params, const std::string& session) {
  std::int64_t id = ++next_id_;
  json::object message{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  std::string out = json::serialize(message);
  out.push_back('\0');
  // A pipe may accept only part of a long message, so writing resumes at the first unsent byte.
  for (std::size_t done = 0; done < out.size();) {
    ssize_t put = ::write(write_fd_, out.data() + done, out.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fault("write");
    done += static_cast<std::size_t>(put);
  }
  char chunk[1 << 16];
  for (;;) {
    // With an event, the answer and half a message buffered, the event is dropped for lack of a
    // matching id, the answer is returned and the half stays. More is read only once no complete
    // message remains.
    for (auto end = buffer_.find('\0'); end != std::string::npos; end = buffer_.find('\0')) {
      json::value answer = json::parse(std::string_view(buffer_.data(), end));
      buffer_.erase(0, end + 1);
      auto& object = answer.as_object();
      const auto* got = object.if_contains("id");
      if (!got || !got->is_int64() || got->as_int64() != id) continue;
      if (const auto* error = object.if_contains("error")) throw std::runtime_error(json::serialize(*error));
      if (auto* result = object.if_contains("result"); result && result->is_object())
        return std::move(result->as_object());
      return {};
    }
    ssize_t got = ::read(read_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Fault("read");
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace ZorvWeb::bench
