#pragma once
// A DevTools protocol client over the pipe: calls with their answers, and events by session
// (the browser session is the empty id). Dispatcher thread only. Every call ends: with the
// answer, or with an error when the pipe closes (Closed() is raised then), when the answer
// cannot be read, or when its time limit passes first.

#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/chromium/cdp_pipe.h"
#include "platform/event.h"
#include "platform/result.h"
#include "platform/task.h"

namespace ZorvWeb::platform::chromium {

class CdpConnection : public std::enable_shared_from_this<CdpConnection> {
 public:
  using EventHandler = std::function<void(const std::string& method, const boost::json::object& params)>;

  static constexpr Dispatcher::Duration kDefaultCallTimeout{30000};

  // `call_timeout` bounds every call that does not name its own limit.
  explicit CdpConnection(Dispatcher& dispatcher, Dispatcher::Duration call_timeout = kDefaultCallTimeout);
  ~CdpConnection();

  // Starts reading and writing on the two descriptors (see CdpPipe).
  void Open(int write_fd, int read_fd);
  bool IsOpen() const { return open_; }

  // Sends a call; completes with the result object, or the browser's error message (a
  // protocol error leaves IsOpen() true; a closed pipe does not), or an error that starts
  // with kNoAnswer when no readable answer came within `timeout` (the default when unset).
  Task<Result<boost::json::object>> Call(std::string method, boost::json::object params = {},
                                         std::string session = {},
                                         std::optional<Dispatcher::Duration> timeout = std::nullopt);
  // How the errors begin that were made here, not answered by the browser.
  static constexpr std::string_view kNoAnswer = "no answer from the browser";
  static bool IsNoAnswer(const std::string& error) { return error.rfind(kNoAnswer, 0) == 0; }
  // The call's time limit passed (the browser may still be working on it).
  static bool IsTimeOut(const std::string& error) {
    return IsNoAnswer(error) && error.find(" timed out after ") != std::string::npos;
  }
  // Completes every pending call of `session` (not the browser session) with `message`. The
  // browser never answers what it was still running for a page that has closed.
  void FailSession(const std::string& session, const std::string& message);
  // Sends a call whose answer nobody needs.
  void Send(std::string method, boost::json::object params = {}, const std::string& session = {});

  // Events of one session; handlers run on the dispatcher thread.
  EventToken Subscribe(const std::string& session, EventHandler handler);
  void Unsubscribe(EventToken token);

  // Closes the writing side; the browser takes that as the order to end.
  void CloseWrite();
  Event<>& Closed() { return closed_; }
  Dispatcher& GetDispatcher() { return dispatcher_; }

 private:
  void OnMessage(boost::json::value message);
  void OnUnreadable(const CdpEnvelope& envelope);
  void OnClosed();
  void Complete(std::int64_t id, Result<boost::json::object> result);
  std::int64_t Write(std::string method, boost::json::object params, const std::string& session);
  // The time limits: one timer at a time, for the earliest limit of the calls still waiting
  // (a timer per call would stay queued long after its answer came).
  void ArmDeadlineTimer();
  void OnDeadlineTimer(std::uint64_t generation);

  Dispatcher& dispatcher_;
  Dispatcher::Duration call_timeout_;
  std::unique_ptr<CdpPipe> pipe_;
  bool open_ = false;
  std::int64_t next_id_ = 0;
  struct PendingCall {
    std::string session;
    std::string method;
    Promise<Result<boost::json::object>> promise;
    Dispatcher::SteadyTime deadline;
    Dispatcher::Duration limit;
  };
  std::map<std::int64_t, PendingCall> pending_;
  std::set<std::pair<Dispatcher::SteadyTime, std::int64_t>> deadlines_;  // of pending_
  std::optional<Dispatcher::SteadyTime> timer_due_;  // when the armed timer fires
  std::uint64_t timer_generation_ = 0;               // a timer of an older one does nothing
  struct Subscription {
    std::string session;
    EventHandler handler;
  };
  std::map<EventToken, Subscription> subscriptions_;
  EventToken last_token_ = 0;
  Event<> closed_;
};

}  // namespace ZorvWeb::platform::chromium
