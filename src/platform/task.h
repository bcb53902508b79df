#pragma once
// Task<T>: an eagerly started coroutine. It runs on the dispatcher thread until its first
// wait; every wait resumes it on the dispatcher thread again. A Task may be awaited once by
// another coroutine, or dropped: a dropped task keeps running and frees itself when done.

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "platform/dispatcher.h"

namespace ZorvWeb::platform {

template <class T>
class Task;

namespace detail {

struct TaskPromiseBase {
  std::coroutine_handle<> continuation;
  bool detached = false;   // the Task object is gone; the frame frees itself at the end
  bool finished = false;
  std::exception_ptr error;

  std::suspend_never initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto& p = h.promise();
      p.finished = true;
      std::coroutine_handle<> next = p.continuation ? p.continuation : std::noop_coroutine();
      if (p.detached) h.destroy();
      return next;
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct TaskPromise : TaskPromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      Release();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Release(); }

  bool Done() const { return !h_ || h_.promise().finished; }

  // Lets the coroutine run on by itself; its frame is freed when it ends.
  void Detach() { Release(); }

  // The result of a finished task; rethrows what the coroutine threw.
  decltype(auto) Result() {
    auto& p = h_.promise();
    if (p.error) std::rethrow_exception(p.error);
    if constexpr (!std::is_void_v<T>) return std::move(*p.value);
  }

  bool await_ready() const noexcept { return Done(); }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { h_.promise().continuation = awaiting; }
  decltype(auto) await_resume() { return Result(); }

 private:
  void Release() {
    if (!h_) return;
    if (h_.promise().finished) {
      h_.destroy();
    } else {
      h_.promise().detached = true;
    }
    h_ = {};
  }
  Handle h_{};
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
}  // namespace detail

// co_await Delay(dispatcher, 4s): resumes on the dispatcher thread after the delay.
class Delay {
 public:
  Delay(Dispatcher& d, Dispatcher::Duration delay) : d_(d), delay_(delay) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    d_.PostAfter(delay_, [h] { h.resume(); });
  }
  void await_resume() const noexcept {}

 private:
  Dispatcher& d_;
  Dispatcher::Duration delay_;
};

// A one-shot result handed over from a callback or another thread. Awaiting the Future
// resumes on the dispatcher thread once the Promise is set. Setting twice keeps the first.
template <class T>
class Future;

template <class T>
class Promise {
  struct State {
    Dispatcher* dispatcher;
    std::optional<T> value;
    std::coroutine_handle<> waiter;
  };

 public:
  explicit Promise(Dispatcher& d) : state_(std::make_shared<State>(State{&d, {}, {}})) {}

  // Dispatcher thread only (post to it from elsewhere).
  void Set(T value) const {
    if (state_->value) return;
    state_->value.emplace(std::move(value));
    if (auto w = std::exchange(state_->waiter, {})) {
      state_->dispatcher->Post([w] { w.resume(); });
    }
  }
  bool IsSet() const { return state_->value.has_value(); }
  Future<T> GetFuture() const;

 private:
  friend class Future<T>;
  std::shared_ptr<State> state_;
};

template <class T>
class Future {
 public:
  bool await_ready() const noexcept { return state_->value.has_value(); }
  void await_suspend(std::coroutine_handle<> h) { state_->waiter = h; }
  T await_resume() { return std::move(*state_->value); }

 private:
  friend class Promise<T>;
  explicit Future(std::shared_ptr<typename Promise<T>::State> s) : state_(std::move(s)) {}
  std::shared_ptr<typename Promise<T>::State> state_;
};

template <class T>
Future<T> Promise<T>::GetFuture() const {
  return Future<T>(state_);
}

// Gives the dispatcher a turn: resumes after whatever is already queued.
inline Task<void> Yield(Dispatcher& d) { co_await Delay(d, Dispatcher::Duration::zero()); }

}  // namespace ZorvWeb::platform
