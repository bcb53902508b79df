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
  std::deque<std::string> queue;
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

void WriteLoop(std::shared_ptr<CdpPipe::State> s) {
  // A browser that has gone makes write() fail with EPIPE; the signal stays blocked here.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::unique_lock lock(s->mu);
  for (;;) {
    s->cv.wait(lock, [&] { return s->stop || s->close_write || !s->queue.empty(); });
    if (s->stop) return;
    if (s->queue.empty() && s->close_write) {
      ::close(s->write_fd);
      s->write_fd = -1;
      return;
    }
    std::string message = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    std::string_view rest(message);
    bool failed = false;
    while (!rest.empty()) {
      ssize_t put = ::write(s->write_fd, rest.data(), rest.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        failed = true;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    lock.lock();
    if (failed) {
      s->write_failed = true;
      s->queue.clear();
      s->cv.wait(lock, [&] { return s->stop; });
      return;
    }
  }
}

}  // namespace

CdpPipe::CdpPipe(Dispatcher& dispatcher, int write_fd, int read_fd, Handlers handlers)
    : state_(std::make_shared<State>()) {
  state_->dispatcher = &dispatcher;
  state_->handlers = std::move(handlers);
  state_->write_fd = write_fd;
  state_->read_fd = read_fd;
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
  {
    std::lock_guard lock(state_->mu);
    if (state_->write_failed || state_->close_write || state_->stop) return;
    state_->queue.push_back(FrameMessage(json));
  }
  state_->cv.notify_all();
}

void CdpPipe::CloseWrite() {
  {
    std::lock_guard lock(state_->mu);
    state_->close_write = true;
  }
  state_->cv.notify_all();
}

}  // namespace ZorvWeb::platform::chromium
