#include "qudo/client_watch.h"

namespace ZorvWeb::qudo {

using Clock = std::chrono::steady_clock;

std::shared_ptr<ClientWatch> ClientWatches::Watch(Stream& client) {
  return std::make_shared<ClientWatch>(*this, client);
}

bool ClientWatches::CloseLongestWaiting() {
  ClientWatch* oldest = nullptr;
  for (auto* watch : *watches_) {
    if (!watch->waiting_) continue;
    if (!oldest || watch->last_active_ < oldest->last_active_) oldest = watch;
  }
  if (!oldest) return false;
  oldest->evicted_ = true;
  oldest->Close();
  return true;
}

ClientWatch::ClientWatch(ClientWatches& owner, Stream& client)
    : timeout_(owner.timeout_),
      list_(owner.watches_),
      client_(client),
      timer_(client.get_executor()),
      last_active_(Clock::now()) {
  position_ = list_->insert(list_->end(), this);
}

ClientWatch::~ClientWatch() { list_->erase(position_); }

void ClientWatch::WaitForHead() {
  waiting_ = true;
  counting_ = true;
  Active();
}

void ClientWatch::Idle() {
  waiting_ = true;
  counting_ = false;
  last_active_ = Clock::now();
}

void ClientWatch::HeadArrived() { waiting_ = false; }

void ClientWatch::Active() {
  last_active_ = Clock::now();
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
    auto due = self->last_active_ + self->timeout_;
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
