#pragma once
// What the service answers: one request in, one response out. The transport lives in
// HttpServer; this class holds the configuration and the conversations' history.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>

#include "aiservice/ai_config.h"
#include "aiservice/chat_history.h"

namespace ZorvWeb::aiservice {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

class ChatService {
 public:
  // `port` is the one this service listens on; the Host header must name it.
  ChatService(AiServiceConfig config, unsigned short port);

  // Runs on the server's executor; never throws. Answers are JSON objects; a refused or
  // malformed request gets a 4xx with {"error": ...}, a failed reply source a 502. A request
  // with two Host or two Origin fields gets a 400; the answer to HEAD has no body.
  boost::asio::awaitable<HttpResponse> Handle(const HttpRequest& req);

  const AiServiceConfig& Config() const { return config_; }
  void SetSourceTimeout(std::chrono::seconds t) { source_timeout_ = t; }
  // For a server bound to a port picked at listen time.
  void SetPort(unsigned short port) { port_ = port; }

 private:
  boost::asio::awaitable<HttpResponse> Answer(const HttpRequest& req);
  boost::asio::awaitable<HttpResponse> Chat(const HttpRequest& req);
  HttpResponse Zhaofind(const HttpRequest& req);

  AiServiceConfig config_;
  unsigned short port_;
  ChatHistory history_;
  std::chrono::seconds source_timeout_{120};
};

}  // namespace ZorvWeb::aiservice
