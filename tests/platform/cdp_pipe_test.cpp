// The DevTools pipe against a peer that reads when it pleases, or not at all (no browser
// runs): sending never waits for the peer, and a peer gone never takes the sender with it.

#include "platform/chromium/cdp_pipe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/chromium/cdp_framing.h"
#include "pipe_pair.h"
#include "platform/posix/asio_dispatcher.h"

using namespace std::chrono_literals;
using namespace ZorvWeb::platform;
using namespace ZorvWeb::platform::chromium;
using ZorvWeb::testing::PipePair;

namespace {

bool SigpipePending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

bool SigpipeBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

TEST(CdpPipe, SendingToAPeerThatDoesNotReadReturnsAtOnceAndEveryMessageArrivesWholeInOrder) {
  posix::AsioDispatcher dispatcher;
  PipePair pipes;
  // Far more than a pipe holds, in sizes that fill it part way through a message.
  std::vector<std::string> messages;
  for (int i = 0; i < 40; ++i) {
    std::size_t size = i % 3 == 0 ? (1u << 20) : (i % 3 == 1 ? 10 : 70000);
    messages.push_back(std::to_string(i) + ":" + std::string(size, static_cast<char>('a' + i % 26)));
  }

  std::mutex mu;
  std::condition_variable cv;
  bool all_sent = false;
  bool peer_gave_up = false;
  std::vector<std::string> received;
  std::thread peer([&] {
    {
      std::unique_lock lock(mu);
      // Had a send waited for the peer to read, this wait would end by its bound instead.
      peer_gave_up = !cv.wait_for(lock, 30s, [&] { return all_sent; });
    }
    CdpFrameSplitter splitter;
    std::string buffer(1 << 16, '\0');
    for (;;) {
      ssize_t got = ::read(pipes.peer_read, buffer.data(), buffer.size());
      if (got <= 0) break;
      for (auto& m : splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
        received.push_back(std::move(m));
    }
  });

  {
    CdpPipe pipe(dispatcher, pipes.our_write, pipes.our_read, {});
    for (const auto& m : messages) pipe.Send(m);
    {
      std::lock_guard lock(mu);
      all_sent = true;
    }
    cv.notify_all();
    pipe.CloseWrite();  // ends the peer's reading once the queue is written
    peer.join();
  }
  EXPECT_FALSE(peer_gave_up) << "a send waited for the peer";
  ASSERT_EQ(received.size(), messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i)
    EXPECT_TRUE(received[i] == messages[i]) << "message " << i;
}

TEST(CdpPipe, APeerThatStoppedReadingLeavesTheSenderRunningWithNoSignalLeft) {
  struct Case {
    const char* name;
    std::size_t size;  // small: refused at once; large: fills the pipe, the rest refused later
  } cases[] = {{"a message the pipe would take", 100}, {"a message larger than the pipe", 1u << 20}};
  for (const auto& c : cases) {
    posix::AsioDispatcher dispatcher;
    PipePair pipes;
    bool was_blocked = SigpipeBlocked();
    {
      CdpPipe pipe(dispatcher, pipes.our_write, pipes.our_read, {});
      if (c.size > 100) pipe.Send(std::string(c.size, 'x'));
      ::close(pipes.peer_read);
      pipes.peer_read = -1;
      // SIGPIPE is not ignored here: raised on this thread, it would end the test program.
      for (int i = 0; i < 3; ++i) pipe.Send(std::string(c.size, 'y'));
      EXPECT_FALSE(SigpipePending()) << c.name;
      EXPECT_EQ(SigpipeBlocked(), was_blocked) << c.name << ": the sender's signal mask is as it was";
    }
    EXPECT_FALSE(SigpipePending()) << c.name;
  }
}

// What reached the handlers, in order: "m<n>" for a message {"n":n}, "u<id>" for one that did
// not parse, "closed".
struct Seen {
  std::vector<std::string> events;
  CdpPipe::Handlers Handlers(std::function<void()> each = {}) {
    CdpPipe::Handlers h;
    h.on_message = [this, each](boost::json::value v) {
      events.push_back("m" + std::to_string(v.at("n").as_int64()));
      if (each) each();
    };
    h.on_unreadable = [this, each](CdpEnvelope e) {
      events.push_back("u" + std::to_string(e.id.value_or(-1)));
      if (each) each();
    };
    h.on_closed = [this] { events.push_back("closed"); };
    return h;
  }
};

// Small and large messages, one of them unreadable, then the end of the pipe, in one write.
std::string Burst(std::vector<std::string>& expected) {
  std::string bytes;
  for (int n = 0; n < 30; ++n) {
    std::size_t pad = n % 4 == 1 ? 300000 : (n % 4 == 3 ? 70000 : 10);
    if (n == 7) {
      bytes += R"({"id":7,"result":{"v":")" + std::string(pad, 'x') + "\\ud800\"}}";
      expected.push_back("u7");
    } else {
      bytes += R"({"n":)" + std::to_string(n) + R"(,"pad":")" + std::string(pad, 'p') + "\"}";
      expected.push_back("m" + std::to_string(n));
    }
    bytes.push_back('\0');
  }
  expected.push_back("closed");
  return bytes;
}

void RunUntil(posix::AsioDispatcher& d, const std::function<bool()>& done) {
  auto bound = std::chrono::steady_clock::now() + 20s;
  while (!done() && std::chrono::steady_clock::now() < bound) d.Context().run_one_for(20ms);
}

TEST(CdpPipe, MessagesLargeAndSmallReachTheHandlersInTheirOrderAndTheEndComesLast) {
  struct Case {
    const char* name;
    bool nested;  // a handler runs the dispatcher itself, as a modal dialog does
  } cases[] = {{"plain", false}, {"nested loops", true}};
  for (const auto& c : cases) {
    posix::AsioDispatcher d;
    PipePair pipes;
    std::vector<std::string> expected;
    std::string bytes = Burst(expected);
    Seen seen;
    int depth = 0;
    auto nest = [&] {
      if (!c.nested || depth > 2) return;
      ++depth;
      for (int i = 0; i < 3; ++i) d.Context().run_one_for(5ms);
      --depth;
    };
    CdpPipe pipe(d, pipes.our_write, pipes.our_read, seen.Handlers(nest));
    std::thread peer([&] {
      for (std::size_t at = 0; at < bytes.size();) {
        ssize_t put = ::write(pipes.peer_write, bytes.data() + at, bytes.size() - at);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
      ::close(pipes.peer_write);
      pipes.peer_write = -1;
    });
    RunUntil(d, [&] { return !seen.events.empty() && seen.events.back() == "closed"; });
    peer.join();
    EXPECT_EQ(seen.events, expected) << c.name;
  }
}

TEST(CdpPipe, AHandlerThatDropsThePipeHearsNothingMore) {
  posix::AsioDispatcher d;
  PipePair pipes;
  std::string bytes;
  for (int n = 0; n < 10; ++n) bytes += FrameMessage(R"({"n":)" + std::to_string(n) + "}");
  Seen seen;
  std::unique_ptr<CdpPipe> pipe;
  pipe = std::make_unique<CdpPipe>(d, pipes.our_write, pipes.our_read, seen.Handlers([&] {
    if (seen.events.size() == 3) pipe.reset();
  }));
  // All in one read: the rest of that read must not reach anyone.
  ASSERT_EQ(::write(pipes.peer_write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  RunUntil(d, [&] { return !pipe; });
  ASSERT_FALSE(pipe);
  for (int i = 0; i < 20; ++i) d.Context().run_one_for(1ms);
  EXPECT_EQ(seen.events, (std::vector<std::string>{"m0", "m1", "m2"}));
}

}  // namespace
