/*
 * Runs the dispatcher on a live event loop and real descriptors to check that posted calls,
 * resumed tasks and readable watches all land on the thread that runs it. Two tests enter Run and
 * leave it through Quit, called from another thread or from the resumed task. The watch test steps
 * the loop through Context under a time bound instead, so a missed arrival fails rather than
 * hangs.
 */
#include "platform/posix/asio_dispatcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/task.h"

using namespace std::chrono_literals;
using ZorvWeb::platform::Delay;
using ZorvWeb::platform::Task;
using ZorvWeb::platform::posix::AsioDispatcher;

TEST(AsioDispatcher, RunsPostsFromOtherThreadsOnItsOwnThreadAndQuits) {
  AsioDispatcher d;
  std::vector<int> order;
  bool on_dispatcher = true;
  std::thread producer([&] {
    for (int i = 0; i < 3; ++i) d.Post([&, i] {
      on_dispatcher = on_dispatcher && d.IsDispatcherThread();
      order.push_back(i);
    });
    // Quit follows the three posts from the same thread, so the expected order holds only if calls
    // queued before a Quit still run before Run returns.
    d.Quit();
  });
  d.Run();
  producer.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(on_dispatcher);
}

TEST(AsioDispatcher, DelayResumesATaskOnTheLoop) {
  AsioDispatcher d;
  bool resumed_on_loop = false;
  auto body = [&]() -> Task<void> {
    co_await Delay(d, 5ms);
    resumed_on_loop = d.IsDispatcherThread();
    d.Quit();
  };
  auto t = body();
  d.Run();
  EXPECT_TRUE(t.Done());
  EXPECT_TRUE(resumed_on_loop);
}

TEST(AsioDispatcher, AWatchCallsOnItsThreadForEachArrivalUntilItEndsItselfFromTheCall) {
  AsioDispatcher d;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  std::string got;
  bool on_dispatcher = true;
  std::unique_ptr<ZorvWeb::platform::ReadableWatch> watch;
  watch = d.WatchReadable(fds[0], [&] {
    on_dispatcher = on_dispatcher && d.IsDispatcherThread();
    char buf[64];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    // The watch is destroyed from inside its own callback, so this stays the last statement:
    // nothing captured is touched after it.
    if (got.find('!') != std::string::npos) watch.reset();
  });
  ASSERT_TRUE(watch);
  auto run_until = [&](const std::function<bool()>& done) {
    auto bound = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < bound) d.Context().run_one_for(20ms);
  };
  // Each write after the pipe was read empty is a new arrival that must be seen.
  for (const char* part : {"ab", "cd", "ef!"}) {
    std::thread writer([&] { ASSERT_EQ(::write(fds[1], part, std::strlen(part)), static_cast<ssize_t>(std::strlen(part))); });
    writer.join();
    // Reading happens only while this thread steps the loop, so got cannot yet hold the part just
    // written.
    std::string want = got + part;
    run_until([&] { return got == want; });
    EXPECT_EQ(got, want);
  }
  EXPECT_FALSE(watch);
  ASSERT_EQ(::write(fds[1], "late", 4), 4);
  for (int i = 0; i < 5; ++i) d.Context().poll();
  EXPECT_EQ(got, "abcdef!") << "nothing is read once the watch has ended";
  EXPECT_TRUE(on_dispatcher);
  ::close(fds[0]);
  ::close(fds[1]);
}
