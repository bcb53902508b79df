/*
 * Runs small coroutines on a simulated dispatcher, so waits of seconds pass when a test advances
 * virtual time. The coroutines wait on a delay or a promise and leave traces in a log or a local
 * variable, which the tests read to learn when a task suspended, resumed and ended. Each test
 * declares the dispatcher before the task, so the task handle is destroyed first.
 */
#include "platform/task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/sim_dispatcher.h"

using namespace std::chrono_literals;
using ZorvWeb::platform::Delay;
using ZorvWeb::platform::Promise;
using ZorvWeb::platform::Task;
using ZorvWeb::platform::sim::SimDispatcher;

namespace {

// The coroutine frame keeps references to d and log, so both must live until the wait is over,
// even if the returned Task does not.
Task<int> WaitAndAdd(SimDispatcher& d, std::vector<long long>& log, int a, int b) {
  co_await Delay(d, 4s);
  log.push_back(d.Elapsed().count());
  co_return a + b;
}

Task<std::string> Outer(SimDispatcher& d, std::vector<long long>& log) {
  int x = co_await WaitAndAdd(d, log, 1, 2);
  // Starts only after the first wait has ended: x is 3 at 4 s, so y is 3 + 10 = 13 at 8 s.
  int y = co_await WaitAndAdd(d, log, x, 10);
  co_return std::to_string(y);
}

Task<void> Throws(SimDispatcher& d) {
  co_await Delay(d, 1s);
  throw std::runtime_error("boom");
}

}  // namespace

TEST(Task, RunsEagerlyUntilTheFirstWaitAndResumesInVirtualTime) {
  SimDispatcher d;
  std::vector<long long> log;
  auto t = Outer(d, log);
  EXPECT_FALSE(t.Done());
  d.RunFor(3999ms);
  EXPECT_TRUE(log.empty());
  d.RunFor(1ms);
  EXPECT_EQ(log, std::vector<long long>{4000});
  d.RunFor(4s);
  ASSERT_TRUE(t.Done());
  EXPECT_EQ(log, (std::vector<long long>{4000, 8000}));
  EXPECT_EQ(t.Result(), "13");
}

TEST(Task, AnExceptionReachesTheAwaiter) {
  SimDispatcher d;
  bool caught = false;
  // The lambda must outlive its coroutine, so it is named.
  auto body = [&]() -> Task<void> {
    try {
      co_await Throws(d);
    } catch (const std::runtime_error& e) {
      caught = std::string(e.what()) == "boom";
    }
  };
  auto t = body();
  d.RunFor(2s);
  EXPECT_TRUE(t.Done());
  EXPECT_TRUE(caught);
}

TEST(Task, ADroppedTaskRunsOnToItsEnd) {
  SimDispatcher d;
  std::vector<long long> log;
  {
    auto t = WaitAndAdd(d, log, 0, 0);
  }  // dropped while it waits
  // Advances past the 4 s delay although no handle is left; the log entry shows that the coroutine
  // still resumed.
  d.RunFor(5s);
  EXPECT_EQ(log, std::vector<long long>{4000});
  EXPECT_EQ(d.PendingCount(), 0u);
}

TEST(Task, PromiseResumesTheWaiterOnTheDispatcherNotInsideSet) {
  SimDispatcher d;
  Promise<int> p(d);
  int got = 0;
  auto body = [&]() -> Task<void> { got = co_await p.GetFuture(); };
  auto t = body();
  p.Set(7);
  EXPECT_EQ(got, 0);  // not resumed inside Set
  p.Set(8);           // a second result is ignored
  d.RunUntilIdle();
  EXPECT_EQ(got, 7);
  EXPECT_TRUE(t.Done());
}

TEST(Task, AwaitingAnAlreadySetPromiseDoesNotSuspend) {
  SimDispatcher d;
  Promise<std::string> p(d);
  p.Set("ready");
  std::string got;
  auto body = [&]() -> Task<void> { got = co_await p.GetFuture(); };
  auto t = body();
  // The dispatcher has not been run here, so the task can only be done if the await went straight
  // through.
  EXPECT_TRUE(t.Done());
  EXPECT_EQ(got, "ready");
}
