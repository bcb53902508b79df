#include "platform/posix/asio_dispatcher.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

namespace ZorvWeb::platform::posix {

AsioDispatcher::AsioDispatcher() : work_(boost::asio::make_work_guard(io_)), runner_(std::this_thread::get_id()) {}

AsioDispatcher::~AsioDispatcher() { io_.stop(); }

void AsioDispatcher::Post(std::function<void()> fn) { boost::asio::post(io_, std::move(fn)); }

void AsioDispatcher::PostAfter(Duration delay, std::function<void()> fn) {
  auto timer = std::make_shared<boost::asio::steady_timer>(io_, delay);
  timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code& ec) {
    if (!ec) fn();
  });
}

Dispatcher::WallTime AsioDispatcher::Now() const { return std::chrono::system_clock::now(); }
Dispatcher::SteadyTime AsioDispatcher::SteadyNow() const { return std::chrono::steady_clock::now(); }
bool AsioDispatcher::IsDispatcherThread() const { return std::this_thread::get_id() == runner_.load(); }

void AsioDispatcher::Run() {
  runner_ = std::this_thread::get_id();
  io_.restart();
  io_.run();
}

void AsioDispatcher::Quit() {
  boost::asio::post(io_, [this] {
    work_.reset();
    io_.stop();
  });
}

}  // namespace ZorvWeb::platform::posix
