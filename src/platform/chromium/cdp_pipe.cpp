#include "platform/chromium/cdp_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json/parse.hpp>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "platform/chromium/cdp_framing.h"
#include "platform/chromium/dispatcher_gate.h"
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

  // Reading on the dispatcher thread, when the dispatcher watches the descriptor.
  std::unique_ptr<ReadableWatch> watch;
  CdpFrameSplitter splitter;
  std::string read_buffer;
  // Messages read and not yet handed on, in order; nullopt: the pipe has ended. A queue, not a
  // local list, so that a nested main loop run by a handler keeps the order.
  std::deque<std::optional<std::string>> ready;
  bool read_ended = false;
  std::size_t offloaded = 0;  // handed to the parser thread and not yet delivered
  // Large messages are parsed off the dispatcher thread (under `mu`).
  std::condition_variable parse_cv;
  std::deque<std::optional<std::string>> parse_queue;

  std::thread reader;  // when the dispatcher cannot watch the descriptor
  std::thread parser;
  std::thread writer;
};

namespace {

// A message larger than this is parsed on the parser thread (a screenshot, a large page
// text); answers to calls are far smaller and are parsed where they are read.
constexpr std::size_t kInlineParseLimit = 64 * 1024;
// What the dispatcher thread reads in one turn before it lets other work run.
constexpr std::size_t kReadPerTurn = 1 << 20;

using Parsed = std::variant<boost::json::value, CdpEnvelope>;

Parsed ParseMessage(const std::string& text) {
  boost::system::error_code ec;
  auto value = boost::json::parse(text, ec, {}, CdpParseOptions());
  if (!ec) return value;
  LogWarning("webview",
             "unreadable DevTools message (" + ec.message() + ", " + std::to_string(text.size()) + " bytes)");
  // Whoever waits for this message must hear that it will not come.
  return ScanEnvelope(text);
}

// Dispatcher thread.
void Deliver(CdpPipe::State& s, Parsed parsed) {
  if (!s.alive) return;
  if (auto* value = std::get_if<boost::json::value>(&parsed)) {
    if (s.handlers.on_message) s.handlers.on_message(std::move(*value));
  } else if (s.handlers.on_unreadable) {
    s.handlers.on_unreadable(std::move(std::get<CdpEnvelope>(parsed)));
  }
}

void DeliverClosed(CdpPipe::State& s) {
  if (s.alive && s.handlers.on_closed) s.handlers.on_closed();
}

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
      PostThroughGate(s->dispatcher, [s, parsed = ParseMessage(text)]() mutable { Deliver(*s, std::move(parsed)); });
    }
  }
  PostThroughGate(s->dispatcher, [s] { DeliverClosed(*s); });
}

// Parses what the dispatcher thread handed over, and posts the results back in order.
void ParseLoop(std::shared_ptr<CdpPipe::State> s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    s->parse_cv.wait(lock, [&] { return s->stop || !s->parse_queue.empty(); });
    if (s->stop) return;
    auto text = std::move(s->parse_queue.front());
    s->parse_queue.pop_front();
    lock.unlock();
    if (text) {
      PostThroughGate(s->dispatcher, [s, parsed = ParseMessage(*text)]() mutable {
        --s->offloaded;
        Deliver(*s, std::move(parsed));
      });
    } else {
      PostThroughGate(s->dispatcher, [s] {
        --s->offloaded;
        DeliverClosed(*s);
      });
    }
    lock.lock();
  }
}

// Dispatcher thread. Hands on the messages read, oldest first. A small one is parsed here,
// unless larger ones before it are still with the parser thread.
void HandOnReady(const std::shared_ptr<CdpPipe::State>& s) {
  while (s->alive && !s->ready.empty()) {
    auto text = std::move(s->ready.front());
    s->ready.pop_front();
    if (s->offloaded == 0 && !text) {
      DeliverClosed(*s);
    } else if (s->offloaded == 0 && text->size() <= kInlineParseLimit) {
      Deliver(*s, ParseMessage(*text));
    } else {
      ++s->offloaded;
      {
        std::lock_guard lock(s->mu);
        s->parse_queue.push_back(std::move(text));
      }
      s->parse_cv.notify_all();
    }
  }
}

// Dispatcher thread, when the descriptor can be read: reads until it would block.
void ReadAvailable(const std::shared_ptr<CdpPipe::State>& s) {
  std::size_t budget = kReadPerTurn;
  while (s->alive && !s->read_ended) {
    ssize_t got = ::read(s->read_fd, s->read_buffer.data(), s->read_buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
      s->read_ended = true;
      s->watch.reset();
      s->ready.emplace_back(std::nullopt);
      HandOnReady(s);
      return;
    }
    for (auto& text : s->splitter.Feed(std::string_view(s->read_buffer.data(), static_cast<std::size_t>(got))))
      s->ready.emplace_back(std::move(text));
    HandOnReady(s);
    budget -= std::min(budget, static_cast<std::size_t>(got));
    if (budget == 0) {
      // More is coming than one turn should take: the rest after what else is queued.
      s->dispatcher->Post([s] { ReadAvailable(s); });
      return;
    }
  }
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
  // Read where the answer is wanted when the dispatcher can watch the descriptor: a reader
  // thread would cost every answer a hand-off to the dispatcher thread.
  int read_flags = ::fcntl(read_fd, F_GETFL);
  if (read_flags >= 0 && ::fcntl(read_fd, F_SETFL, read_flags | O_NONBLOCK) == 0) {
    auto s = state_;
    state_->read_buffer.resize(1 << 16);
    state_->watch = dispatcher.WatchReadable(read_fd, [s] { ReadAvailable(s); });
  }
  if (state_->watch) {
    state_->parser = std::thread(ParseLoop, state_);
  } else {
    state_->reader = std::thread(ReadLoop, state_);
  }
  state_->writer = std::thread(WriteLoop, state_);
}

CdpPipe::~CdpPipe() {
  state_->alive = false;
  state_->watch.reset();
  {
    std::lock_guard lock(state_->mu);
    state_->stop = true;
  }
  state_->cv.notify_all();
  state_->parse_cv.notify_all();
  if (state_->wake[1] >= 0) {
    char c = 1;
    [[maybe_unused]] auto ignored = ::write(state_->wake[1], &c, 1);
  }
  for (auto* thread : {&state_->reader, &state_->parser, &state_->writer}) {
    if (thread->joinable()) thread->join();
  }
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
