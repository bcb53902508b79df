#pragma once
// The UI thread of the windowed program: GLib's default main context.

#include <glib.h>

#include <thread>

#include "platform/dispatcher.h"

namespace ZorvWeb::platform::gtk {

class GtkDispatcher final : public Dispatcher {
 public:
  // Must be made on the thread that runs the GLib main loop.
  GtkDispatcher();
  ~GtkDispatcher() override;

  void Post(std::function<void()> fn) override;
  void PostAfter(Duration delay, std::function<void()> fn) override;
  WallTime Now() const override;
  SteadyTime SteadyNow() const override;
  bool IsDispatcherThread() const override;
  std::unique_ptr<ReadableWatch> WatchReadable(int fd, std::function<void()> on_readable) override;

  // Runs the main loop until Quit() (from any thread).
  void Run();
  void Quit();
  // Runs the loop until `done` holds (a nested loop for blocking dialogs and tests).
  void RunUntil(const std::function<bool()>& done);

 private:
  GMainLoop* loop_;
  std::thread::id owner_;
};

}  // namespace ZorvWeb::platform::gtk
