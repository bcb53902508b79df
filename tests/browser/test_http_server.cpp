#include "test_http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <thread>

#include "support/loopback_listener.h"

namespace ZorvWeb::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct TestHttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  mutable std::mutex mu;
  std::map<std::string, HttpReply> routes;
  std::map<std::string, std::function<HttpReply(const SeenRequest&)>> handlers;
  std::vector<SeenRequest> seen;

  // Without a '?' find gives npos and substr keeps the whole target; "/a?x=1" gives "/a".
  static std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      Serve(std::make_shared<beast::tcp_stream>(std::move(socket)));
      Accept();
    });
  }

  void Serve(std::shared_ptr<beast::tcp_stream> stream) {
    auto buffer = std::make_shared<beast::flat_buffer>();
    auto request = std::make_shared<http::request<http::string_body>>();
    http::async_read(
        *stream, *buffer, *request, [this, stream, buffer, request](beast::error_code ec, std::size_t) {
          if (ec) return;
          SeenRequest record;
          record.method = std::string(request->method_string());
          record.target = std::string(request->target());
          for (const auto& field : *request) {
            std::string name(field.name_string());
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            record.headers[name] = std::string(field.value());
          }
          record.body = request->body();
          HttpReply reply;
          {
            std::lock_guard lock(mu);
            seen.push_back(record);
            auto it = routes.find(PathOf(record.target));
            auto handler = handlers.find(PathOf(record.target));
            if (handler != handlers.end()) {
              reply = handler->second(record);
            } else if (it != routes.end()) {
              reply = it->second;
            } else {
              reply.status = 404;
              reply.body = "not found";
            }
          }
          auto response = std::make_shared<http::response<http::string_body>>(
              static_cast<http::status>(reply.status), request->version());
          response->set(http::field::content_type, reply.content_type);
          response->set(http::field::cache_control, "no-store");
          for (const auto& [k, v] : reply.headers) response->insert(k, v);
          response->body() = reply.body;
          response->keep_alive(request->keep_alive());
          response->prepare_payload();
          http::async_write(*stream, *response, [this, stream, response](beast::error_code wec, std::size_t) {
            if (wec) return;
            if (response->keep_alive()) {
              Serve(stream);
            } else {
              beast::error_code ignored;
              stream->socket().shutdown(tcp::socket::shutdown_send, ignored);
            }
          });
        });
  }
};

TestHttpServer::TestHttpServer() : impl_(std::make_unique<Impl>()) {
  port_ = ListenOnLoopback(impl_->acceptor, true);
  impl_->Accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

TestHttpServer::~TestHttpServer() {
  // Stopping makes run() return, and the join must come before impl_ is freed because the handlers
  // use it.
  impl_->io.stop();
  impl_->thread.join();
}

std::string TestHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::Route(const std::string& path, HttpReply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[path] = std::move(reply);
}

void TestHttpServer::Handle(const std::string& path, std::function<HttpReply(const SeenRequest&)> handler) {
  std::lock_guard lock(impl_->mu);
  impl_->handlers[path] = std::move(handler);
}

std::vector<SeenRequest> TestHttpServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}

std::vector<SeenRequest> TestHttpServer::RequestsFor(const std::string& path) const {
  std::vector<SeenRequest> out;
  for (auto& r : Requests()) {
    if (Impl::PathOf(r.target) == path) out.push_back(r);
  }
  return out;
}

}  // namespace ZorvWeb::testing
