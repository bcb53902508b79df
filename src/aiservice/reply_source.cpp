/*
 * Gets a chat reply over one HTTP exchange with the configured endpoint. One function serialises
 * instructions, past turns and the new question into JSON; the caller passes that body to the
 * coroutine, which connects, posts it and reads a bounded answer. A 2xx answer then goes through
 * the JSON parser, which extracts the reply text. Failures in the exchange come back in the
 * result's error field with ok left false.
 */
#include "aiservice/reply_source.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include "aiservice/bounded_parser.h"

namespace ZorvWeb::aiservice {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;

namespace {

// The source is a local process like any other: its answer is bounded in every part too.
constexpr MessageLimits kSourceLimits{8 * 1024, 1 << 20, 1024};

std::string Trimmed(std::string_view s) {
  const char* blanks = " \t\r\n";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(blanks);
  return std::string(s.substr(b, e - b + 1));
}

json::object Message(std::string_view role, std::string_view content) {
  return json::object{{"role", role}, {"content", content}};
}

}  // namespace

std::string BuildCompletionBody(const AiServiceConfig& cfg, const std::vector<ChatTurn>& history,
                                std::string_view question) {
  json::array messages;
  std::string instructions = cfg.tsc;
  if (!cfg.qjhs.empty()) {
    // The newline goes in only between two non-empty parts, so one part alone is sent unchanged.
    if (!instructions.empty()) instructions += "\n";
    instructions += cfg.qjhs;
  }
  if (!instructions.empty()) messages.push_back(Message("system", instructions));
  // Each past turn becomes a user/assistant pair in the order of the vector, and the new question
  // comes last; two past turns without instructions give five messages.
  for (const auto& turn : history) {
    messages.push_back(Message("user", turn.question));
    messages.push_back(Message("assistant", turn.answer));
  }
  messages.push_back(Message("user", question));
  json::object body;
  if (!cfg.replyModel.empty()) body["model"] = cfg.replyModel;
  body["messages"] = std::move(messages);
  body["max_tokens"] = cfg.maxTokens;
  body["temperature"] = cfg.temperature;
  // The parser expects one complete JSON document, so the answer must not be streamed in pieces.
  body["stream"] = false;
  return json::serialize(body);
}

SourceReply ParseCompletionBody(std::string_view body) {
  SourceReply r;
  boost::system::error_code ec;
  json::value v = json::parse(body, ec);
  if (ec) {
    r.error = "the reply source answered something that is not JSON";
    return r;
  }
  // Points into the parsed value `v`, so it is valid only while `v` lives; the text is copied out
  // before returning.
  const json::value* content = nullptr;
  if (const json::value* choices = v.is_object() ? v.as_object().if_contains("choices") : nullptr;
      choices && choices->is_array() && !choices->as_array().empty()) {
    const json::value& first = choices->as_array().front();
    if (const json::value* msg = first.is_object() ? first.as_object().if_contains("message") : nullptr;
        msg && msg->is_object()) {
      content = msg->as_object().if_contains("content");
    }
  }
  // A null content passes as a successful but empty reply, whereas a missing content or another
  // type is an error.
  if (!content || !(content->is_string() || content->is_null())) {
    r.error = "the reply source's answer has no choices[0].message.content";
    return r;
  }
  r.ok = true;
  if (content->is_string()) r.text = Trimmed(content->get_string());
  return r;
}

// `ep` and `api_key` are held by reference across the suspensions, so the caller must keep both
// alive until the coroutine completes; `body` is owned by the coroutine.
asio::awaitable<SourceReply> AskReplySource(const SourceEndpoint& ep, const std::string& api_key,
                                            std::string body, std::chrono::seconds timeout) {
  SourceReply result;
  auto executor = co_await asio::this_coro::executor;
  beast::tcp_stream stream(executor);
  boost::system::error_code ec;
  // Every operation given this token stores its outcome in the same `ec` instead of throwing, so
  // `ec` must be checked before the next one overwrites it.
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  try {
    asio::ip::tcp::endpoint target(asio::ip::make_address(ep.address, ec), ep.port);
    if (ec) {
      result.error = "bad reply source address";
      co_return result;
    }
    // Set once and not renewed, so connecting, sending and reading share this one deadline.
    stream.expires_after(timeout);
    co_await stream.async_connect(target, token);
    if (ec) {
      result.error = "cannot connect to the reply source: " + ec.message();
      co_return result;
    }

    http::request<http::string_body> req{http::verb::post, ep.target, 11};
    req.set(http::field::host, ep.host_header);
    req.set(http::field::content_type, "application/json");
    req.set(http::field::accept, "application/json");
    if (!api_key.empty()) req.set(http::field::authorization, "Bearer " + api_key);
    req.body() = std::move(body);
    // Derives Content-Length from the body, so it has to run after the body is set.
    req.prepare_payload();
    co_await http::async_write(stream, req, token);
    if (ec) {
      result.error = "cannot send to the reply source: " + ec.message();
      co_return result;
    }

    beast::flat_buffer buffer(ReadBufferLimit(kSourceLimits));
    BoundedParser<false> parser(kSourceLimits);
    co_await http::async_read(stream, buffer, parser, token);
    if (ec) {
      result.error = ec == beast::error::timeout ? "the reply source did not answer in time"
                                                 : "cannot read the reply source's answer: " + ec.message();
      co_return result;
    }
    // The whole answer is already in the parser, so an error from this shutdown is ignored.
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    const auto& res = parser.get();
    if (res.result_int() < 200 || res.result_int() > 299) {
      result.error = "the reply source answered status " + std::to_string(res.result_int());
      co_return result;
    }
    result = ParseCompletionBody(res.body());
  } catch (const std::exception& e) {
    // Starts from a fresh result so that nothing filled in before the exception, such as ok,
    // survives beside the error.
    result = SourceReply{};
    result.error = std::string("the reply source's exchange failed: ") + e.what();
  }
  co_return result;
}

}  // namespace ZorvWeb::aiservice
