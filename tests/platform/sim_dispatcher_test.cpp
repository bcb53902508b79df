#include "platform/sim/sim_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using ZorvWeb::platform::sim::SimDispatcher;

TEST(SimDispatcher, RunsTimersInDueOrderAtTheirOwnVirtualTime) {
  SimDispatcher d;
  std::vector<std::pair<std::string, long long>> ran;
  auto at = [&](const char* name) {
    return [&, name] { ran.emplace_back(name, d.Elapsed().count()); };
  };
  d.PostAfter(3000ms, at("c"));
  d.PostAfter(1000ms, at("a"));
  d.PostAfter(1000ms, at("b"));  // same due time: order of posting
  d.Post(at("now"));

  d.RunFor(2000ms);
  EXPECT_EQ(ran, (std::vector<std::pair<std::string, long long>>{{"now", 0}, {"a", 1000}, {"b", 1000}}));
  EXPECT_EQ(d.Elapsed(), 2000ms);
  d.RunFor(1000ms);
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran.back(), (std::pair<std::string, long long>{"c", 3000}));
}

TEST(SimDispatcher, RunUntilIdleRunsWorkPostedForNowButNotLater) {
  SimDispatcher d;
  int chain = 0, later = 0;
  d.Post([&] {
    ++chain;
    d.Post([&] { ++chain; });
    d.PostAfter(1ms, [&] { ++later; });
  });
  EXPECT_EQ(d.RunUntilIdle(), 2u);
  EXPECT_EQ(chain, 2);
  EXPECT_EQ(later, 0);
  EXPECT_EQ(d.Elapsed(), 0ms);
}

TEST(SimDispatcher, TimerPostedFromATimerCountsFromItsOwnTime) {
  SimDispatcher d;
  long long second_at = -1;
  d.PostAfter(1000ms, [&] { d.PostAfter(500ms, [&] { second_at = d.Elapsed().count(); }); });
  d.RunFor(1400ms);
  EXPECT_EQ(second_at, -1);
  d.RunFor(100ms);
  EXPECT_EQ(second_at, 1500);
}

TEST(SimDispatcher, WallClockFollowsVirtualTime) {
  SimDispatcher d;
  const auto start = d.Now();
  d.RunFor(90s);
  EXPECT_EQ(d.Now() - start, 90s);
  EXPECT_EQ(ZorvWeb::platform::UnixSeconds(d), 1767225600 + 90);
}

TEST(SimDispatcher, RunUntilStopsAtTheLimit) {
  SimDispatcher d;
  bool flag = false;
  d.PostAfter(5s, [&] { flag = true; });
  EXPECT_FALSE(d.RunUntil([&] { return flag; }, 4s));
  EXPECT_EQ(d.Elapsed(), 4s);
  EXPECT_TRUE(d.RunUntil([&] { return flag; }, 4s));
  EXPECT_EQ(d.Elapsed(), 5s);
}

TEST(SimDispatcher, AcceptsPostsFromOtherThreads) {
  SimDispatcher d;
  int n = 0;
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) d.Post([&] { ++n; });
  });
  t.join();
  d.RunUntilIdle();
  EXPECT_EQ(n, 100);
  EXPECT_TRUE(d.IsDispatcherThread());
}
