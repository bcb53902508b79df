/*
 * Numbers each outgoing DevTools call, matches incoming answers to the calls still waiting, and
 * hands events to the subscribers of their session. Call sends a message, files a promise in
 * pending_ and its time limit in deadlines_, then waits. The entry is removed and the promise set
 * by whichever comes first: an answer, an unreadable message, the timer, a failed session or the
 * closing of the pipe. The object must be owned by a shared_ptr, since the pipe handlers and
 * timers reach it through weak pointers, and Open must come before Call or Send have any effect.
 */
#include "platform/chromium/cdp_connection.h"

#include <algorithm>
#include <boost/json.hpp>
#include <vector>

#include "platform/log.h"

namespace ZorvWeb::platform::chromium {

namespace json = boost::json;

namespace {

std::string NoAnswer(const std::string& why) {
  return std::string(CdpConnection::kNoAnswer) + " (" + why + ")";
}

}  // namespace

CdpConnection::CdpConnection(Dispatcher& dispatcher, Dispatcher::Duration call_timeout)
    : dispatcher_(dispatcher), call_timeout_(call_timeout) {}

CdpConnection::~CdpConnection() {
  pipe_.reset();
  // Coroutines still waiting must not wait for ever.
  for (auto& [id, call] : pending_) call.promise.Set(Fail(NoAnswer("the connection closed")));
}

void CdpConnection::Open(int write_fd, int read_fd) {
  // The connection owns the pipe and the pipe gets these handlers. Shared pointers in them would
  // form a cycle, and neither object would ever be freed.
  std::weak_ptr<CdpConnection> weak = weak_from_this();
  CdpPipe::Handlers handlers;
  handlers.on_message = [weak](json::value v) {
    if (auto self = weak.lock()) self->OnMessage(std::move(v));
  };
  handlers.on_unreadable = [weak](CdpEnvelope envelope) {
    if (auto self = weak.lock()) self->OnUnreadable(envelope);
  };
  handlers.on_closed = [weak] {
    if (auto self = weak.lock()) self->OnClosed();
  };
  pipe_ = std::make_unique<CdpPipe>(dispatcher_, write_fd, read_fd, std::move(handlers));
  open_ = true;
}

// Ids start at 1 and are not reused within a connection. Both callers test open_ first, because
// pipe_ is used here without a check.
std::int64_t CdpConnection::Write(std::string method, json::object params, const std::string& session) {
  std::int64_t id = ++next_id_;
  json::object message;
  message["id"] = id;
  message["method"] = std::move(method);
  message["params"] = std::move(params);
  if (!session.empty()) message["sessionId"] = session;
  if (LogEnabled("cdp", LogLevel::Debug)) {
    std::string text = json::serialize(message);
    LogDebug("cdp", "> " + text.substr(0, 400));
  }
  pipe_->Send(json::serialize(message));
  return id;
}

Task<Result<json::object>> CdpConnection::Call(std::string method, json::object params, std::string session,
                                               std::optional<Dispatcher::Duration> timeout) {
  if (!open_) co_return Fail(NoAnswer("the browser is not running"));
  // Held in the coroutine frame, this keeps the connection alive while the call waits, even if the
  // last outside reference goes.
  auto self = shared_from_this();
  Promise<Result<json::object>> promise(dispatcher_);
  auto future = promise.GetFuture();
  // Copied before `method` is moved into Write; the time-out and unreadable-answer errors name the
  // call by it.
  std::string name = method;
  auto id = Write(std::move(method), std::move(params), session);
  // A browser that is stopped, or a page that never lets go, must not hold the caller.
  auto limit = timeout.value_or(call_timeout_);
  auto deadline = dispatcher_.SteadyNow() + limit;
  // The same deadline goes into both containers. Entries of deadlines_ are erased by their exact
  // pair, so a differing value would leave one behind.
  pending_.emplace(id, PendingCall{session, std::move(name), promise, deadline, limit});
  deadlines_.emplace(deadline, id);
  ArmDeadlineTimer();
  co_return co_await future;
}

// With a timer due in 30 s and a new call limited to 5 s, a second timer is posted under a new
// generation. The first still fires, but OnDeadlineTimer ignores it.
void CdpConnection::ArmDeadlineTimer() {
  if (deadlines_.empty()) return;
  auto due = deadlines_.begin()->first;
  if (timer_due_ && *timer_due_ <= due) return;  // the armed timer comes first
  timer_due_ = due;
  auto generation = ++timer_generation_;
  // Rounded up, since a timer that woke a fraction before the deadline would find nothing expired
  // and have to be posted again.
  auto delay = std::chrono::ceil<Dispatcher::Duration>(due - dispatcher_.SteadyNow());
  std::weak_ptr<CdpConnection> weak = weak_from_this();
  dispatcher_.PostAfter(std::max(delay, Dispatcher::Duration::zero()), [weak, generation] {
    if (auto me = weak.lock()) me->OnDeadlineTimer(generation);
  });
}

void CdpConnection::OnDeadlineTimer(std::uint64_t generation) {
  if (generation != timer_generation_) return;
  timer_due_.reset();
  auto now = dispatcher_.SteadyNow();
  // Collected first because Complete erases from deadlines_, the set being walked. It is ordered
  // by time, so the walk ends at the first later deadline.
  std::vector<std::int64_t> expired;
  for (const auto& [deadline, id] : deadlines_) {
    if (deadline > now) break;
    expired.push_back(id);
  }
  for (auto id : expired) {
    auto it = pending_.find(id);
    if (it == pending_.end()) continue;
    const auto& call = it->second;
    LogWarning("webview", call.method + " got no answer in time");
    // The text is built before Complete erases the entry that `call` refers to. IsTimeOut looks
    // for the words " timed out after " in it, so the two must change together.
    Complete(id, Fail(NoAnswer(call.method + " timed out after " + std::to_string(call.limit.count()) + " ms")));
  }
  ArmDeadlineTimer();
}

// The first ending wins: an id that is no longer pending is ignored.
void CdpConnection::Complete(std::int64_t id, Result<json::object> result) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  // The promise is copied out and both entries erased before Set, so whatever Set leads to finds
  // the call already gone.
  auto promise = it->second.promise;
  deadlines_.erase({it->second.deadline, id});
  pending_.erase(it);
  promise.Set(std::move(result));
}

// `message` is passed on without the kNoAnswer prefix, so IsNoAnswer is false for these errors
// unless the caller puts it there.
void CdpConnection::FailSession(const std::string& session, const std::string& message) {
  if (session.empty()) return;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.session == session) {
      it->second.promise.Set(Fail(message));
      deadlines_.erase({it->second.deadline, it->first});
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

// The id is not filed in pending_, so OnMessage drops the answer when it comes.
void CdpConnection::Send(std::string method, json::object params, const std::string& session) {
  if (!open_) return;
  Write(std::move(method), std::move(params), session);
}

EventToken CdpConnection::Subscribe(const std::string& session, EventHandler handler) {
  subscriptions_.emplace(++last_token_, Subscription{session, std::move(handler)});
  return last_token_;
}

void CdpConnection::Unsubscribe(EventToken token) { subscriptions_.erase(token); }

void CdpConnection::CloseWrite() {
  if (pipe_) pipe_->CloseWrite();
}

void CdpConnection::OnMessage(json::value message) {
  if (!message.is_object()) return;
  auto& object = message.as_object();
  if (LogEnabled("cdp", LogLevel::Debug)) {
    std::string text = json::serialize(object);
    LogDebug("cdp", "< " + text.substr(0, 400));
  }
  if (auto* id = object.if_contains("id"); id && id->is_int64()) {
    // Answers to Send, and answers that arrive after their call timed out, stop here.
    if (!pending_.count(id->as_int64())) return;
    if (auto* error = object.if_contains("error"); error && error->is_object()) {
      const auto* text = error->as_object().if_contains("message");
      Complete(id->as_int64(),
               Fail(text && text->is_string() ? std::string(text->as_string()) : "DevTools error"));
    } else if (auto* result = object.if_contains("result"); result && result->is_object()) {
      Complete(id->as_int64(), std::move(result->as_object()));
    } else {
      // An answer with neither an error object nor a result object counts as success with an empty
      // result.
      Complete(id->as_int64(), json::object{});
    }
    return;
  }
  auto* method = object.if_contains("method");
  if (!method || !method->is_string()) return;
  std::string session;
  if (auto* s = object.if_contains("sessionId"); s && s->is_string()) session = std::string(s->as_string());
  static const json::object kEmpty;
  const json::object* params = &kEmpty;
  if (auto* p = object.if_contains("params"); p && p->is_object()) params = &p->as_object();
  std::string name(method->as_string());
  // Handlers are copied before any runs, so one may subscribe or unsubscribe without upsetting the
  // loop. A handler removed meanwhile still gets this event.
  std::vector<EventHandler> handlers;
  for (const auto& [token, sub] : subscriptions_) {
    if (sub.session == session) handlers.push_back(sub.handler);
  }
  for (auto& handler : handlers) handler(name, *params);
}

void CdpConnection::OnUnreadable(const CdpEnvelope& envelope) {
  if (envelope.id) {
    auto it = pending_.find(*envelope.id);
    if (it != pending_.end())
      Complete(*envelope.id, Fail(NoAnswer("its answer to " + it->second.method + " could not be read")));
    return;
  }
  // An event answers no call; losing one is logged where it was read.
  if (envelope.has_method) return;
  // No telling which call it answered: every call it may have answered ends.
  std::vector<std::int64_t> ids;
  // If the scan found a session, just the calls of that session end; if it found none, all of them
  // do. Ids are gathered first because Complete erases from pending_.
  for (const auto& [id, call] : pending_) {
    if (!envelope.session || call.session == *envelope.session) ids.push_back(id);
  }
  for (auto id : ids) Complete(id, Fail(NoAnswer("an answer could not be read")));
}

void CdpConnection::OnClosed() {
  if (!open_) return;
  open_ = false;
  // open_ is already false, so a call started from here on fails at once and adds nothing to the
  // emptied maps. Closed() is raised after the waiting calls have their errors.
  auto pending = std::move(pending_);
  pending_.clear();
  deadlines_.clear();
  for (auto& [id, call] : pending) call.promise.Set(Fail(NoAnswer("the connection closed")));
  closed_.Raise();
}

}  // namespace ZorvWeb::platform::chromium
