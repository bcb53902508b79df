#pragma once
// The model's change events: a list of handlers, called in the order they were connected.
//
// While a list is being raised, a handler connected then is first called by the next raise
// (or by a raise started from inside this one), and a handler disconnected then, itself or
// another, is not called again, not even later in the same raise. A list destroyed by one of
// its handlers still finishes the raise that is running. Used on the UI thread only, like the
// model.
//
// Its own small list rather than a general signal library: every profile carries one, and a
// watched profile must cost a few dozen bytes, not several allocations of a thread-safe slot.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ZorvWeb {

namespace observer_detail {

// What a connection needs to reach its list without knowing the handler's type.
class SlotsBase {
 public:
  virtual bool Disconnect(std::uint64_t id) = 0;
  virtual bool Connected(std::uint64_t id) const = 0;

 protected:
  ~SlotsBase() = default;
};

}  // namespace observer_detail

// One handler in one list. Copies name the same handler. Disconnecting after the list is gone
// does nothing.
class Connection {
 public:
  Connection() = default;

  void Disconnect() {
    if (auto slots = slots_.lock()) slots->Disconnect(id_);
    slots_.reset();
  }
  bool Connected() const {
    const auto slots = slots_.lock();
    return slots && slots->Connected(id_);
  }

 private:
  template <class... Args>
  friend class ObserverList;
  Connection(std::weak_ptr<observer_detail::SlotsBase> slots, std::uint64_t id) : slots_(std::move(slots)), id_(id) {}

  std::weak_ptr<observer_detail::SlotsBase> slots_;
  std::uint64_t id_ = 0;
};

// Disconnects its handler when it is destroyed or given another one.
class ScopedConnection {
 public:
  ScopedConnection() = default;
  ScopedConnection(Connection c) : connection_(std::move(c)) {}  // NOLINT: taking one is the point
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;
  ScopedConnection(ScopedConnection&& other) noexcept : connection_(std::exchange(other.connection_, {})) {}
  ScopedConnection& operator=(ScopedConnection&& other) noexcept {
    if (this != &other) {
      connection_.Disconnect();
      connection_ = std::exchange(other.connection_, {});
    }
    return *this;
  }
  ScopedConnection& operator=(Connection c) {
    connection_.Disconnect();
    connection_ = std::move(c);
    return *this;
  }
  ~ScopedConnection() { connection_.Disconnect(); }

  void Disconnect() { connection_.Disconnect(); }
  bool Connected() const { return connection_.Connected(); }
  // Gives the handler up without disconnecting it.
  Connection Release() { return std::exchange(connection_, {}); }

 private:
  Connection connection_;
};

template <class... Args>
class ObserverList {
 public:
  using Handler = std::function<void(Args...)>;

  ObserverList() = default;
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;
  ~ObserverList() = default;

  Connection Connect(Handler handler) {
    // Made by the first handler: most lists are never watched.
    if (!slots_) slots_ = std::make_shared<Slots>();
    const std::uint64_t id = slots_->Add(std::move(handler));
    return Connection(slots_, id);
  }

  std::size_t HandlerCount() const { return slots_ ? slots_->LiveCount() : 0; }
  // Cheap: whether a raise could call anyone.
  bool MayHaveHandlers() const { return slots_ && !slots_->Empty(); }

  void operator()(Args... args) const {
    if (!slots_) return;
    // Held, so a handler may destroy this list's owner while the raise runs.
    const std::shared_ptr<Slots> slots = slots_;
    slots->Raise(args...);
  }

 private:
  // A handler never moves while it may be running: the first one sits in the list's own block
  // (most lists have one handler, so a watch costs one allocation), later ones each in a block
  // of their own, so connecting from inside a raise (which may grow the vector) moves none. The
  // vector of later ones is made with the second handler, once, and kept.
  struct Slot {
    std::uint64_t id;
    bool live;
    Handler handler;
  };

  class Slots final : public observer_detail::SlotsBase {
   public:
    std::uint64_t Add(Handler handler) {
      const std::uint64_t id = ++last_id_;
      // The inline slot is taken only when it holds nothing and nothing follows it, so the
      // handlers stay in id order; never during a raise, which may still be running it.
      if (first_id_ == 0 && raising_ == 0 && MoreEmpty()) {
        first_id_ = id;
        first_ = std::move(handler);
      } else {
        if (!more_) more_ = std::make_unique<std::vector<std::unique_ptr<Slot>>>();
        more_->push_back(std::unique_ptr<Slot>(new Slot{id, true, std::move(handler)}));
      }
      return id;
    }

    bool Disconnect(std::uint64_t id) override {
      if (id != 0 && first_id_ == id) {
        first_id_ = 0;
        if (raising_ == 0) {
          first_ = nullptr;
        } else {
          dead_ = true;
        }
        return true;
      }
      if (!more_) return false;
      const auto it = Find(*more_, id);
      if (it == more_->end() || !(*it)->live) return false;
      (*it)->live = false;
      // Only dropped once no raise is walking the list.
      if (raising_ == 0) {
        more_->erase(it);
      } else {
        dead_ = true;
      }
      return true;
    }

    bool Connected(std::uint64_t id) const override {
      if (id != 0 && first_id_ == id) return true;
      if (!more_) return false;
      const auto it = Find(*more_, id);
      return it != more_->end() && (*it)->live;
    }

    bool Empty() const { return first_id_ == 0 && MoreEmpty(); }

    std::size_t LiveCount() const {
      const auto live = [](const auto& s) { return s->live; };
      return (first_id_ != 0 ? 1 : 0) +
             (more_ ? static_cast<std::size_t>(std::count_if(more_->begin(), more_->end(), live)) : 0);
    }

    void Raise(Args... args) {
      // Handlers connected from now on are past `count` (the inline slot is not reused
      // while raising).
      const std::size_t count = more_ ? more_->size() : 0;
      struct Depth {
        Slots& s;
        explicit Depth(Slots& slots) : s(slots) { ++s.raising_; }
        ~Depth() {
          if (--s.raising_ == 0 && s.dead_) s.DropDead();
        }
      } depth(*this);
      if (first_id_ != 0) first_(args...);
      for (std::size_t i = 0; i < count; ++i) {
        Slot* slot = (*more_)[i].get();
        if (slot->live) slot->handler(args...);
      }
    }

   private:
    bool MoreEmpty() const { return !more_ || more_->empty(); }

    // Ids only grow and the list keeps its order, so it is sorted by id.
    template <class Vector>
    static auto Find(Vector& more, std::uint64_t id) {
      const auto it = std::lower_bound(more.begin(), more.end(), id,
                                       [](const std::unique_ptr<Slot>& s, std::uint64_t v) { return s->id < v; });
      return it != more.end() && (*it)->id == id ? it : more.end();
    }

    void DropDead() {
      dead_ = false;
      if (first_id_ == 0) first_ = nullptr;
      if (more_) std::erase_if(*more_, [](const std::unique_ptr<Slot>& s) { return !s->live; });
    }

    std::uint64_t first_id_ = 0;  // of the handler in `first_`; 0 while none is connected there
    Handler first_;
    std::unique_ptr<std::vector<std::unique_ptr<Slot>>> more_;  // 8 bytes where a vector takes 24
    std::uint64_t last_id_ = 0;
    std::uint32_t raising_ = 0;
    bool dead_ = false;
  };

  std::shared_ptr<Slots> slots_;
};

}  // namespace ZorvWeb
