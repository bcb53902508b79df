#include "qudo/client_watch.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ZorvWeb::qudo {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

std::shared_ptr<ClientWatch> ClientWatches::Watch(Stream& client) {
  return std::make_shared<ClientWatch>(*this, client);
}

asio::awaitable<bool> ClientWatches::CloseLongestWaiting() {
  // A pick can lose the race with its own head arriving; then the next one is tried.
  for (;;) {
    std::weak_ptr<ClientWatch> victim;
    asio::any_io_executor executor;
    {
      std::lock_guard lock(list_->mutex);
      ClientWatch* oldest = nullptr;
      for (auto* watch : list_->watches) {
        if (!watch->waiting_.load() || watch->chosen_.load()) continue;
        if (!oldest || watch->last_active_.load() < oldest->last_active_.load()) oldest = watch;
      }
      if (!oldest) co_return false;
      oldest->chosen_ = true;
      // Still listed, so its destructor has not finished; the weak reference says whether it runs.
      victim = oldest->weak_from_this();
      executor = oldest->timer_.get_executor();
    }
    // The connection is closed on its own executor, never beside its own handlers.
    bool closed = co_await asio::co_spawn(
        executor,
        [victim]() -> asio::awaitable<bool> {
          auto self = victim.lock();
          if (!self) co_return true;  // it ended meanwhile, and its descriptors with it
          self->chosen_ = false;
          if (!self->waiting_) co_return false;
          self->evicted_ = true;
          self->Close();
          co_return true;
        },
        asio::use_awaitable);
    if (closed) co_return true;
  }
}

ClientWatch::ClientWatch(ClientWatches& owner, Stream& client)
    : timeout_(owner.timeout_),
      list_(owner.list_),
      client_(client),
      timer_(client.get_executor()),
      last_active_(Clock::now().time_since_epoch().count()) {
  std::lock_guard lock(list_->mutex);
  position_ = list_->watches.insert(list_->watches.end(), this);
}

ClientWatch::~ClientWatch() {
  std::lock_guard lock(list_->mutex);
  list_->watches.erase(position_);
}

void ClientWatch::WaitForHead() {
  waiting_ = true;
  counting_ = true;
  Active();
}

void ClientWatch::Idle() {
  waiting_ = true;
  counting_ = false;
  last_active_ = Clock::now().time_since_epoch().count();
}

void ClientWatch::HeadArrived() { waiting_ = false; }

void ClientWatch::Active() {
  last_active_ = Clock::now().time_since_epoch().count();
  if (waiting_ && counting_ && !timer_pending_) Arm(timeout_);
}

void ClientWatch::Arm(Clock::duration after) {
  timer_pending_ = true;
  timer_.expires_after(after);
  // The timer is ours, so its handler cannot run after we are gone; the weak reference says
  // whether we still are when it does.
  timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (!self) return;
    self->timer_pending_ = false;
    if (ec || !self->waiting_ || !self->counting_) return;
    auto due = Clock::time_point(Clock::duration(self->last_active_.load())) + self->timeout_;
    if (Clock::now() < due) {
      self->Arm(due - Clock::now());
      return;
    }
    self->timed_out_ = true;
    self->Close();
  });
}

void ClientWatch::Close() {
  waiting_ = false;
  CloseQuietly(client_);
}

}  // namespace ZorvWeb::qudo
