#include "platform/posix/asio_dispatcher.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

namespace ZorvWeb::platform::posix {

namespace {

// The reactor watches the descriptor edge-triggered: each callback reads until it would
// block, and the next wait is started on this thread before the reactor looks again, so no
// bytes that arrive in between go unnoticed.
class AsioReadableWatch final : public ReadableWatch {
 public:
  AsioReadableWatch(boost::asio::io_context& io, int fd, std::function<void()> on_readable)
      : state_(std::make_shared<State>(io, fd, std::move(on_readable))) {
    Wait(state_);
  }
  ~AsioReadableWatch() override {
    state_->active = false;
    boost::system::error_code ec;
    state_->descriptor.cancel(ec);
    state_->descriptor.release();  // the descriptor stays open: it is the caller's
  }

 private:
  struct State {
    State(boost::asio::io_context& io, int fd, std::function<void()> fn)
        : descriptor(io, fd), on_readable(std::move(fn)) {}
    boost::asio::posix::stream_descriptor descriptor;
    std::function<void()> on_readable;
    bool active = true;
  };
  static void Wait(const std::shared_ptr<State>& state) {
    state->descriptor.async_wait(boost::asio::posix::descriptor_base::wait_read,
                                 [state](const boost::system::error_code& ec) {
                                   if (ec || !state->active) return;
                                   state->on_readable();  // may end the watch
                                   if (state->active) Wait(state);
                                 });
  }
  std::shared_ptr<State> state_;
};

}  // namespace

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

std::unique_ptr<ReadableWatch> AsioDispatcher::WatchReadable(int fd, std::function<void()> on_readable) {
  try {
    return std::make_unique<AsioReadableWatch>(io_, fd, std::move(on_readable));
  } catch (const boost::system::system_error&) {
    return nullptr;  // a descriptor the reactor cannot take: the caller reads on a thread
  }
}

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
