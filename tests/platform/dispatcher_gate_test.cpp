// Posts from the browser backend's threads reach the dispatcher while a launcher on it lives,
// and are dropped, letting go of what they hold, once the last launcher on it has gone.

#include "platform/chromium/dispatcher_gate.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/chromium/chromium_environment.h"
#include "platform/sim/sim_dispatcher.h"

namespace {

using ZorvWeb::platform::chromium::ChromiumConfig;
using ZorvWeb::platform::chromium::ChromiumLauncher;
using ZorvWeb::platform::chromium::PostThroughGate;
using ZorvWeb::platform::sim::SimDispatcher;

// Posts one call through the gate; says whether it ran and whether what it held was let go.
struct Probe {
  SimDispatcher& dispatcher;
  bool ran = false;
  bool Post() {
    ran = false;
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    PostThroughGate(&dispatcher, [this, held] { ran = true; });
    held.reset();
    dispatcher.RunUntilIdle();
    EXPECT_TRUE(watch.expired()) << "a dropped post still holds its captures";
    return ran;
  }
};

TEST(DispatcherGate, PostsReachTheDispatcherOnlyWhileALauncherOnItLives) {
  SimDispatcher dispatcher;
  Probe probe{dispatcher};
  EXPECT_TRUE(probe.Post()) << "a dispatcher that never had a launcher";

  auto first = std::make_unique<ChromiumLauncher>(dispatcher, ChromiumConfig{});
  auto second = std::make_unique<ChromiumLauncher>(dispatcher, ChromiumConfig{});
  EXPECT_TRUE(probe.Post());
  second.reset();
  EXPECT_TRUE(probe.Post()) << "one launcher is still there";
  first.reset();
  EXPECT_FALSE(probe.Post()) << "the last launcher has gone";
  EXPECT_FALSE(probe.Post());

  // A launcher made later (a new dispatcher where the old one was) opens it again.
  ChromiumLauncher again(dispatcher, ChromiumConfig{});
  EXPECT_TRUE(probe.Post());
}

TEST(DispatcherGate, TheEndOfOneDispatchersLaunchersLeavesAnotherDispatcherAlone) {
  SimDispatcher ending, other;
  ChromiumLauncher stays(other, ChromiumConfig{});
  { ChromiumLauncher gone(ending, ChromiumConfig{}); }
  Probe on_ending{ending}, on_other{other};
  EXPECT_FALSE(on_ending.Post());
  EXPECT_TRUE(on_other.Post());
}

}  // namespace
