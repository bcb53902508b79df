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
#include "support/readable_watch_check.h"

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
  ZorvWeb::testing::CheckReadableWatch(
      d,
      [&](const std::function<bool()>& done) {
        auto bound = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < bound) d.Context().run_one_for(20ms);
      },
      [&] {
        for (int i = 0; i < 5; ++i) d.Context().poll();
      });
}
