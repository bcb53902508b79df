#pragma once
// Clients that owe qudo a request head (or a SOCKS5 handshake): each is closed when it takes too
// long, and when descriptors run out the one that has waited longest makes room for a new client.
// Connections live on several threads: each watch is used on its connection's own executor, and
// only the list of watches and what it reads of them are shared.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "qudo/relay.h"

namespace ZorvWeb::qudo {

class ClientWatch;

class ClientWatches {
 public:
  explicit ClientWatches(std::chrono::milliseconds timeout)
      : timeout_(timeout), list_(std::make_shared<List>()) {}
  ClientWatches(const ClientWatches&) = delete;
  ClientWatches& operator=(const ClientWatches&) = delete;

  // A watch for one connection; it must not outlive `client`.
  std::shared_ptr<ClientWatch> Watch(Stream& client);
  // Closes the waiting connection that has been quiet longest (on that connection's executor, and
  // resumes on the caller's); false when none waits.
  boost::asio::awaitable<bool> CloseLongestWaiting();

  struct List {
    std::mutex mutex;
    std::list<ClientWatch*> watches;
  };

 private:
  friend class ClientWatch;
  static boost::asio::awaitable<bool> CloseOnItsExecutor(List* list, ClientWatch* victim, uint64_t id);

  std::chrono::milliseconds timeout_;
  // Shared with the watches: sessions still suspended when the server goes are destroyed after it.
  std::shared_ptr<List> list_;
  std::atomic<uint64_t> next_id_{0};
};

class ClientWatch : public std::enable_shared_from_this<ClientWatch> {
 public:
  ClientWatch(ClientWatches& owner, Stream& client);
  ~ClientWatch();
  ClientWatch(const ClientWatch&) = delete;
  ClientWatch& operator=(const ClientWatch&) = delete;

  // The client owes us a head from now on; it has the watches' timeout to send it, counted from
  // now and again from each Active().
  void WaitForHead();
  // Between requests of a kept-alive connection: the client may stay quiet as long as it likes
  // (an answer may still be on its way, a long poll for one), but it can be closed to make room.
  // The time limit starts with WaitForHead() once the next head begins.
  void Idle();
  // The head has arrived: no more limit until the next WaitForHead().
  void HeadArrived();
  // Bytes moved on the connection (the previous answer is still on its way): the wait for the
  // next head starts again.
  void Active();
  // Whether the watch closed the connection, and why.
  bool TimedOut() const { return timed_out_; }
  bool Evicted() const { return evicted_.load(); }

 private:
  friend class ClientWatches;
  void Arm(std::chrono::steady_clock::duration after);
  void Close();

  const uint64_t id_;  // told apart from a later watch at the same address
  std::chrono::milliseconds timeout_;
  std::shared_ptr<ClientWatches::List> list_;
  Stream& client_;
  std::list<ClientWatch*>::iterator position_;
  boost::asio::steady_timer timer_;
  // Read by CloseLongestWaiting from other threads; everything else is the connection's own.
  std::atomic<bool> waiting_{false};  // owes a head: may be closed to make room
  std::atomic<bool> chosen_{false};   // picked to make room, being closed
  std::atomic<bool> evicted_{false};
  std::atomic<std::chrono::steady_clock::rep> last_active_;
  bool counting_ = false;  // ... and the time limit runs
  bool timer_pending_ = false;
  bool timed_out_ = false;
};

}  // namespace ZorvWeb::qudo
