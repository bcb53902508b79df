#include "platform/chromium/dispatcher_gate.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace ZorvWeb::platform::chromium {

namespace {

struct Gates {
  std::mutex mu;
  // Launchers on each dispatcher; 0: the last launcher on it has gone. A dispatcher that never
  // had a launcher (a test of the pipe alone) is not listed and gets every post.
  std::map<Dispatcher*, int> launchers;
};

Gates& TheGates() {
  static auto* gates = new Gates;  // threads may post during the program's static teardown
  return *gates;
}

}  // namespace

void OpenDispatcherGate(Dispatcher& dispatcher) {
  auto& g = TheGates();
  std::lock_guard lock(g.mu);
  auto& count = g.launchers[&dispatcher];
  count = std::max(count, 0) + 1;
}

void CloseDispatcherGate(Dispatcher& dispatcher) {
  auto& g = TheGates();
  std::lock_guard lock(g.mu);
  auto it = g.launchers.find(&dispatcher);
  if (it != g.launchers.end() && it->second > 0) --it->second;
}

void PostThroughGate(Dispatcher* dispatcher, std::function<void()> fn) {
  auto& g = TheGates();
  // Held while posting, so that a close waits for a post in progress.
  std::unique_lock lock(g.mu);
  auto it = g.launchers.find(dispatcher);
  if (dispatcher && (it == g.launchers.end() || it->second > 0)) {
    dispatcher->Post(std::move(fn));
    return;
  }
  lock.unlock();  // a dropped `fn` lets go of what it holds outside the lock
}

}  // namespace ZorvWeb::platform::chromium
