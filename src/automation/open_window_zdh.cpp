/*
 * Sets a run's step budget, holds the close hook and schedules the delayed close. The pending
 * close keeps just a weak pointer to the hook, so it does not prolong the hook's life.
 */
#include "automation/open_window_zdh.h"

#include <chrono>
#include <utility>

namespace ZorvWeb {

OpenWindowZDH::OpenWindowZDH(platform::Dispatcher& dispatcher)
    : dispatcher_(dispatcher), close_hook_(std::make_shared<std::function<void()>>()) {}

void OpenWindowZDH::ApplyStepBudget() {
  StepCount = 0;
  StepLimit = 1000;
  if (auto first = Commands.find(0); first != Commands.end() && first->second.Cmd == "T") {
    // Modular conversion on purpose: T|-1 gives the largest budget.
    StepLimit = static_cast<std::uint64_t>(static_cast<std::int64_t>(first->second.N));
  }
}

// Assigns into the shared function, so a close already pending calls the new hook.
void OpenWindowZDH::SetCloseHook(std::function<void()> hook) { *close_hook_ = std::move(hook); }

void OpenWindowZDH::CloseDelayed() {
  Running = false;
  CloseLater(dispatcher_, close_hook_).Detach();
}

platform::Task<void> OpenWindowZDH::CloseLater(platform::Dispatcher& dispatcher,
                                               std::weak_ptr<std::function<void()>> hook) {
  co_await platform::Delay(dispatcher, std::chrono::seconds(3));
  // The locked pointer keeps the function alive during the call, even if the hook destroys its
  // OpenWindowZDH.
  if (auto alive = hook.lock(); alive && *alive) (*alive)();
}

}  // namespace ZorvWeb
