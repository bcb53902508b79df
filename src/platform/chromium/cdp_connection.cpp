#include "platform/chromium/cdp_connection.h"

#include <boost/json.hpp>
#include <vector>

#include "platform/log.h"

namespace ZorvWeb::platform::chromium {

namespace json = boost::json;

CdpConnection::CdpConnection(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

CdpConnection::~CdpConnection() {
  pipe_.reset();
  // Coroutines still waiting must not wait for ever.
  for (auto& [id, call] : pending_) call.promise.Set(Fail("the browser connection closed"));
}

void CdpConnection::Open(int write_fd, int read_fd) {
  std::weak_ptr<CdpConnection> weak = weak_from_this();
  CdpPipe::Handlers handlers;
  handlers.on_message = [weak](json::value v) {
    if (auto self = weak.lock()) self->OnMessage(std::move(v));
  };
  handlers.on_closed = [weak] {
    if (auto self = weak.lock()) self->OnClosed();
  };
  pipe_ = std::make_unique<CdpPipe>(dispatcher_, write_fd, read_fd, std::move(handlers));
  open_ = true;
}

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

Task<Result<json::object>> CdpConnection::Call(std::string method, json::object params, std::string session) {
  if (!open_) co_return Fail("the browser is not running");
  auto self = shared_from_this();
  Promise<Result<json::object>> promise(dispatcher_);
  auto future = promise.GetFuture();
  auto id = Write(std::move(method), std::move(params), session);
  pending_.emplace(id, PendingCall{session, promise});
  co_return co_await future;
}

void CdpConnection::FailSession(const std::string& session, const std::string& message) {
  if (session.empty()) return;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.session == session) {
      it->second.promise.Set(Fail(message));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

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
    auto it = pending_.find(id->as_int64());
    if (it == pending_.end()) return;
    auto promise = it->second.promise;
    pending_.erase(it);
    if (auto* error = object.if_contains("error"); error && error->is_object()) {
      const auto* text = error->as_object().if_contains("message");
      promise.Set(Fail(text && text->is_string() ? std::string(text->as_string()) : "DevTools error"));
    } else if (auto* result = object.if_contains("result"); result && result->is_object()) {
      promise.Set(std::move(result->as_object()));
    } else {
      promise.Set(json::object{});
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
  std::vector<EventHandler> handlers;
  for (const auto& [token, sub] : subscriptions_) {
    if (sub.session == session) handlers.push_back(sub.handler);
  }
  for (auto& handler : handlers) handler(name, *params);
}

void CdpConnection::OnClosed() {
  if (!open_) return;
  open_ = false;
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, call] : pending) call.promise.Set(Fail("the browser connection closed"));
  closed_.Raise();
}

}  // namespace ZorvWeb::platform::chromium
