#pragma once
// The dispatcher of headless programs: a Boost.Asio io_context run on the calling thread.

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <atomic>
#include <thread>

#include "platform/dispatcher.h"

namespace ZorvWeb::platform::posix {

class AsioDispatcher final : public Dispatcher {
 public:
  AsioDispatcher();
  ~AsioDispatcher() override;

  void Post(std::function<void()> fn) override;
  void PostAfter(Duration delay, std::function<void()> fn) override;
  WallTime Now() const override;
  SteadyTime SteadyNow() const override;
  bool IsDispatcherThread() const override;
  std::unique_ptr<ReadableWatch> WatchReadable(int fd, std::function<void()> on_readable) override;

  // Runs queued work on this thread until Quit() is called (from any thread).
  void Run();
  void Quit();
  boost::asio::io_context& Context() { return io_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::atomic<std::thread::id> runner_;
};

}  // namespace ZorvWeb::platform::posix
