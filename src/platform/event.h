#pragma once
// Event<Args...>: a list of handlers raised on the dispatcher thread. A handler may add or
// remove handlers while it runs; those changes apply from the next Raise.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace ZorvWeb::platform {

using EventToken = std::uint64_t;

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  // Dispatcher thread. Adds a handler; the token removes it again.
  EventToken Add(Handler handler) {
    handlers_.emplace(++last_, std::move(handler));
    return last_;
  }
  // Dispatcher thread. Removing an unknown token does nothing.
  void Remove(EventToken token) { handlers_.erase(token); }
  bool Empty() const { return handlers_.empty(); }
  std::size_t Count() const { return handlers_.size(); }
  // Dispatcher thread. Calls every handler in the order they were added.
  void Raise(Args... args) const {
    auto copy = handlers_;
    for (auto& [token, handler] : copy) {
      if (handlers_.count(token)) handler(args...);
    }
  }

 private:
  std::map<EventToken, Handler> handlers_;
  EventToken last_ = 0;
};

}  // namespace ZorvWeb::platform
