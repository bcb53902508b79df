#include "qudo/client_watch.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ZorvWeb::qudo {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

std::shared_ptr<ClientWatch> ClientWatches::Watch(Stream& client) {
  return std::make_shared<ClientWatch>(*this, client);
}

// Runs on the victim's executor. Only that executor destroys the watch, so there a watch still
// listed under the same id is alive.
asio::awaitable<bool> ClientWatches::CloseOnItsExecutor(List* list, ClientWatch* victim, uint64_t id) {
  {
    std::lock_guard lock(list->mutex);
    bool listed = false;
    for (auto* watch : list->watches) listed = listed || (watch == victim && watch->id_ == id);
    if (!listed) co_return true;  // it ended meanwhile, and its descriptors with it
  }
  victim->chosen_ = false;
  if (!victim->waiting_) co_return false;
  victim->evicted_ = true;
  victim->Close();
  co_return true;
}

asio::awaitable<bool> ClientWatches::CloseLongestWaiting() {
  // A pick can lose the race with its own head arriving; then the next one is tried.
  for (;;) {
    ClientWatch* victim = nullptr;
    uint64_t id = 0;
    asio::any_io_executor executor;
    {
      std::lock_guard lock(list_->mutex);
      for (auto* watch : list_->watches) {
        if (!watch->waiting_.load() || watch->chosen_.load()) continue;
        if (!victim || watch->last_active_.load() < victim->last_active_.load()) victim = watch;
      }
      if (!victim) co_return false;
      victim->chosen_ = true;
      id = victim->id_;
      executor = victim->timer_.get_executor();
    }
    // The connection is closed on its own executor, never beside its own handlers. (Plain
    // arguments and a named awaitable: GCC 12 may destroy temporaries of a co_await twice.)
    auto close = CloseOnItsExecutor(list_.get(), victim, id);
    bool closed = co_await asio::co_spawn(executor, std::move(close), asio::use_awaitable);
    if (closed) co_return true;
  }
}

ClientWatch::ClientWatch(ClientWatches& owner, Stream& client)
    : id_(++owner.next_id_),
      timeout_(owner.timeout_),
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
