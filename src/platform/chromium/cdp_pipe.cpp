#include "platform/chromium/cdp_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/chromium/cdp_framing.h"
#include "platform/log.h"

namespace ZorvWeb::platform::chromium {

struct CdpPipe::State {
  Dispatcher* dispatcher = nullptr;
  Handlers handlers;
  std::atomic<bool> alive{true};  // read on the dispatcher thread before any handler runs
  int write_fd = -1;
  int read_fd = -1;
  int wake[2] = {-1, -1};

  std::mutex mu;
  std::condition_variable cv;
  // Framed messages not yet written whole; the front may be partly written already. While it
  // is not empty the writer thread owns the writing, so that messages keep their order.
  std::deque<std::string> queue;
  std::size_t front_written = 0;
  bool stop = false;
  bool close_write = false;
  bool write_failed = false;

  std::thread reader;
  std::thread writer;
};

namespace {

void ReadLoop(std::shared_ptr<CdpPipe::State> s) {
  CdpFrameSplitter splitter;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    pollfd fds[2] = {{s->read_fd, POLLIN, 0}, {s->wake[0], POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) return;  // the owner is going away; it posts nothing more
    ssize_t got = ::read(s->read_fd, buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    for (auto& text : splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      boost::system::error_code ec;
      auto value = boost::json::parse(text, ec, {}, CdpParseOptions());
      if (ec) {
        LogWarning("webview", "unreadable DevTools message (" + ec.message() + ", " +
                                  std::to_string(text.size()) + " bytes)");
        // Whoever waits for this message must hear that it will not come.
        s->dispatcher->Post([s, envelope = ScanEnvelope(text)]() mutable {
          if (s->alive && s->handlers.on_unreadable) s->handlers.on_unreadable(std::move(envelope));
        });
        continue;
      }
      s->dispatcher->Post([s, v = std::move(value)]() mutable {
        if (s->alive && s->handlers.on_message) s->handlers.on_message(std::move(v));
      });
    }
  }
  s->dispatcher->Post([s] {
    if (s->alive && s->handlers.on_closed) s->handlers.on_closed();
  });
}

// One non-blocking write that cannot raise SIGPIPE in the calling thread, which may be the
// UI thread: the signal is held back for the call, and one it caused is taken off again.
ssize_t WriteQuietly(int fd, std::string_view bytes) {
  sigset_t pipe_signal, old_mask, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t put;
  do {
    put = ::write(fd, bytes.data(), bytes.size());
  } while (put < 0 && errno == EINTR);
  int saved = errno;
  if (put < 0 && saved == EPIPE && !was_pending) {
    timespec now{};
    while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved;
  return put;
}

enum class Drain { Done, Full, Failed };

// Writes queued messages while the pipe takes them. Called with the lock held.
Drain DrainQueue(CdpPipe::State& s) {
  while (!s.queue.empty()) {
    std::string_view rest(s.queue.front());
    rest.remove_prefix(s.front_written);
    ssize_t put = WriteQuietly(s.write_fd, rest);
    if (put < 0 && errno == EAGAIN) return Drain::Full;
    if (put <= 0) {
      s.write_failed = true;
      s.queue.clear();
      s.front_written = 0;
      return Drain::Failed;
    }
    s.front_written += static_cast<std::size_t>(put);
    if (s.front_written == s.queue.front().size()) {
      s.queue.pop_front();
      s.front_written = 0;
    }
  }
  return Drain::Done;
}

// Writes what the caller could not write at once, waiting for room in the pipe. It holds
// the lock only to write, never while it waits.
void WriteLoop(std::shared_ptr<CdpPipe::State> s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    s->cv.wait(lock, [&] { return s->stop || s->close_write || !s->queue.empty() || s->write_failed; });
    if (s->stop) return;
    if (s->write_failed) {
      s->cv.wait(lock, [&] { return s->stop; });
      return;
    }
    if (s->queue.empty()) {  // and the order to close came
      ::close(s->write_fd);
      s->write_fd = -1;
      return;
    }
    if (DrainQueue(*s) != Drain::Full) continue;
    int fd = s->write_fd;
    lock.unlock();
    pollfd fds[2] = {{fd, POLLOUT, 0}, {s->wake[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    lock.lock();
  }
}

}  // namespace

CdpPipe::CdpPipe(Dispatcher& dispatcher, int write_fd, int read_fd, Handlers handlers)
    : state_(std::make_shared<State>()) {
  state_->dispatcher = &dispatcher;
  state_->handlers = std::move(handlers);
  state_->write_fd = write_fd;
  state_->read_fd = read_fd;
  // Send writes on the caller's thread; a full pipe must leave that thread free.
  int flags = ::fcntl(write_fd, F_GETFL);
  if (flags >= 0) ::fcntl(write_fd, F_SETFL, flags | O_NONBLOCK);
  if (::pipe2(state_->wake, O_CLOEXEC) != 0) {
    state_->wake[0] = state_->wake[1] = -1;
  }
  state_->reader = std::thread(ReadLoop, state_);
  state_->writer = std::thread(WriteLoop, state_);
}

CdpPipe::~CdpPipe() {
  state_->alive = false;
  {
    std::lock_guard lock(state_->mu);
    state_->stop = true;
  }
  state_->cv.notify_all();
  if (state_->wake[1] >= 0) {
    char c = 1;
    [[maybe_unused]] auto ignored = ::write(state_->wake[1], &c, 1);
  }
  state_->reader.join();
  state_->writer.join();
  for (int fd : {state_->write_fd, state_->read_fd, state_->wake[0], state_->wake[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void CdpPipe::Send(std::string json) {
  auto& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (s.write_failed || s.close_write || s.stop) return;
    bool writer_busy = !s.queue.empty();
    s.queue.push_back(FrameMessage(json));
    // Written here when the pipe takes it all: waking the writer thread costs the round trip
    // a thread hand-off. What does not fit is left to that thread.
    if (writer_busy || DrainQueue(s) == Drain::Done) return;
  }
  s.cv.notify_all();
}

void CdpPipe::CloseWrite() {
  {
    std::lock_guard lock(state_->mu);
    state_->close_write = true;
  }
  state_->cv.notify_all();
}

}  // namespace ZorvWeb::platform::chromium
