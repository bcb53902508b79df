/*
 * Answers the HTTP requests of the chat service. Handle wraps Answer, which checks Host and Origin
 * before looking at path or method, then passes a POST to Chat or Zhaofind and adds the
 * cross-origin headers to what comes back. Chat replies from the configured rules when there is no
 * reply source; otherwise it sends the kept turns with the new question and records the exchange
 * once an answer has arrived. Failures become JSON error responses with a matching status.
 */
#include "aiservice/chat_service.h"

#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include "aiservice/reply_rules.h"
#include "aiservice/reply_source.h"
#include "aiservice/request_guard.h"
#include "platform/log.h"

namespace ZorvWeb::aiservice {
namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace json = boost::json;
using platform::LogWarning;

namespace {

constexpr std::string_view kLog = "aiservice";

HttpResponse JsonResponse(const HttpRequest& req, http::status status, const json::object& body) {
  HttpResponse res{status, req.version()};
  res.set(http::field::content_type, "application/json; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = json::serialize(body);
  // Has to follow the body assignment, because it derives Content-Length from the body.
  res.prepare_payload();
  return res;
}

HttpResponse Error(const HttpRequest& req, http::status status, std::string_view why) {
  return JsonResponse(req, status, json::object{{"error", why}});
}

HttpResponse Reply(const HttpRequest& req, std::string_view message) {
  return JsonResponse(req, http::status::ok, json::object{{"message", message}});
}

// The body as a JSON object, or the 400 that tells why not.
std::variant<json::object, HttpResponse> ParseBody(const HttpRequest& req) {
  boost::system::error_code ec;
  json::value v = json::parse(req.body(), ec);
  if (ec) return Error(req, http::status::bad_request, "the request body is not JSON");
  if (!v.is_object()) return Error(req, http::status::bad_request, "the request body is not a JSON object");
  return std::move(v.as_object());
}

// `pid` and `shop_id` come from page variables and may arrive as numbers.
std::string IdText(const json::object& o, std::string_view key) {
  // The number 123 and the string "123" give the same text and so the same history key. Fractions
  // and other types give empty text, as an absent key does.
  const json::value* v = o.if_contains(key);
  if (!v) return {};
  if (v->is_string()) return std::string(v->get_string());
  if (v->is_int64() || v->is_uint64()) return json::serialize(*v);
  return {};
}

// Without a '?' find returns npos and substr keeps the whole target. The result is a view into the
// request.
std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace

// history_ is built from config_, since the parameter has been moved from by then; config_
// therefore has to be declared before it.
ChatService::ChatService(AiServiceConfig config, unsigned short port)
    : config_(std::move(config)), port_(port), history_(config_.maxContexts, config_.historyReserveTokens) {}

// `req` is held by reference across suspensions, so the caller must keep it alive until the
// coroutine finishes.
asio::awaitable<HttpResponse> ChatService::Handle(const HttpRequest& req) {
  HttpResponse res = co_await Answer(req);
  // The answer to HEAD keeps its head, Content-Length included, and sends no body.
  if (req.method() == http::verb::head) res.body().clear();
  co_return res;
}

asio::awaitable<HttpResponse> ChatService::Answer(const HttpRequest& req) {
  // With two of either, one check could read one and a later reader the other.
  if (req.count(http::field::host) > 1 || req.count(http::field::origin) > 1) {
    co_return Error(req, http::status::bad_request, "the request has more than one Host or Origin");
  }
  if (!HostAllowed(req[http::field::host], port_)) {
    co_return Error(req, http::status::forbidden, "this service answers only requests to 127.0.0.1");
  }
  std::string_view origin_value;
  auto origin_it = req.find(http::field::origin);
  // The pointer passed below is null only when the header is absent, which keeps a missing Origin
  // distinct from an empty one.
  if (origin_it != req.end()) origin_value = origin_it->value();
  const OriginCheck origin =
      CheckOrigin(origin_it != req.end() ? &origin_value : nullptr, config_.allowedOrigins);
  if (origin.verdict == OriginVerdict::Refused) {
    co_return Error(req, http::status::forbidden, "this origin may not call the service");
  }

  const std::string_view path = PathOf(req.target());
  const bool known = path == "/chat" || path == "/chatfh" || path == "/chatzhaofind";
  HttpResponse res;
  if (!known) {
    res = Error(req, http::status::not_found, "no such path");
  } else if (req.method() == http::verb::options) {
    // A preflight without an Origin header is refused too, as only the Allowed verdict passes.
    if (origin.verdict != OriginVerdict::Allowed) {
      co_return Error(req, http::status::forbidden, "a preflight needs an allowed origin");
    }
    res = HttpResponse{http::status::no_content, req.version()};
    res.keep_alive(req.keep_alive());
    res.set(http::field::access_control_allow_methods, "POST, OPTIONS");
    res.set(http::field::access_control_allow_headers, "Content-Type");
    res.set(http::field::access_control_max_age, "600");
    // Chromium asks before a public page may reach a loopback address.
    if (req["Access-Control-Request-Private-Network"] == "true") {
      res.set("Access-Control-Allow-Private-Network", "true");
    }
    res.prepare_payload();
  } else if (req.method() != http::verb::post) {
    res = Error(req, http::status::method_not_allowed, "use POST");
    res.set(http::field::allow, "POST, OPTIONS");
  } else if (path == "/chatzhaofind") {
    res = Zhaofind(req);
  } else {
    res = co_await Chat(req);
  }
  // Placed after the dispatch so that a 404, 405 or failed chat also carries the headers and the
  // calling page can read the error. Vary tells caches that the response depends on the Origin
  // sent.
  if (origin.verdict == OriginVerdict::Allowed) {
    res.set(http::field::access_control_allow_origin, origin.allow_origin);
    res.set(http::field::vary, "Origin");
  }
  co_return res;
}

asio::awaitable<HttpResponse> ChatService::Chat(const HttpRequest& req) {
  auto parsed = ParseBody(req);
  // From here on `parsed` holds the object, and `body` and `question` point into it.
  if (auto* bad = std::get_if<HttpResponse>(&parsed)) co_return std::move(*bad);
  const json::object& body = std::get<json::object>(parsed);
  const json::value* question = body.if_contains("question");
  if (!question || !question->is_string()) {
    co_return Error(req, http::status::bad_request, "the request needs a string member question");
  }
  const std::string q(question->get_string());

  // This path neither reads nor writes the history.
  if (!config_.replySource) co_return Reply(req, MatchReplyRule(config_.replyRules, q));

  const std::string key = ChatHistory::Key(IdText(body, "shop_id"), IdText(body, "pid"));
  // Recent returns a copy, so the request body is complete before the suspension below and later
  // additions cannot alter it.
  std::string request_body = BuildCompletionBody(config_, history_.Recent(key), q);
  SourceReply answer = co_await AskReplySource(*config_.replySource, config_.replyApiKey,
                                               std::move(request_body), source_timeout_);
  if (!answer.ok) {
    // The detail goes to the log; the page gets only a general 502.
    LogWarning(kLog, answer.error);
    co_return Error(req, http::status::bad_gateway, "the reply source failed");
  }
  // Failed and empty answers are not stored, so later prompts contain only questions that got a
  // reply.
  if (!answer.text.empty()) history_.Add(key, ChatTurn{q, answer.text});
  co_return Reply(req, answer.text);
}

HttpResponse ChatService::Zhaofind(const HttpRequest& req) {
  auto parsed = ParseBody(req);
  if (auto* bad = std::get_if<HttpResponse>(&parsed)) return std::move(*bad);
  // The body must still be a JSON object, but its members do not affect the reply.
  return Reply(req, config_.zhaofindOk ? "OK" : "");
}

}  // namespace ZorvWeb::aiservice
