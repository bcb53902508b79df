#pragma once
// The main window's one-second timer: each tick follows PlanTick and acts through hooks the
// main window gives, so the timer needs no window of its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/main_tick.h"

namespace ZorvWeb {

class Tool;

struct MainTimerHooks {
  std::function<void(std::size_t index)> select_tab;
  // The live browser control at this position of Tool::EdgeControls, if any, refreshes.
  std::function<void(std::size_t position)> refresh_control;
  std::function<void()> show_toast;
  std::function<void(const std::string& path)> play_sound;
  // Fetches the proxies and restarts the forwarders beside the UI thread; calls `done` on
  // the dispatcher thread once that is over. May throw a standard exception when it starts.
  std::function<void(std::function<void()> done)> refresh_proxies;
};

class MainTimer {
 public:
  MainTimer(Tool& tool, MainTimerHooks hooks);
  ~MainTimer();
  MainTimer(const MainTimer&) = delete;
  MainTimer& operator=(const MainTimer&) = delete;

  // Dispatcher thread. Ticks every second from now on, on the tool's dispatcher.
  void StartTimer();
  // No tick runs after this, not even one already queued.
  void Stop();
  // One tick.
  void OnTimerTick();

  std::int32_t RotateIndex = 0;
  static constexpr std::chrono::milliseconds kInterval{1000};

 private:
  void Schedule();
  void RefreshProxies(std::int32_t stamp);

  Tool& tool_;
  MainTimerHooks hooks_;
  // Shared with queued ticks and pending refreshes, which do nothing once it is false.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(false);
  bool refresh_running_ = false;
};

}  // namespace ZorvWeb
