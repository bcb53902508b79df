#include "chat_socket_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <future>
#include <thread>

#include "support/loopback_listener.h"

namespace ZorvWeb::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// One accepted WebSocket: reads until closed, writes one queued frame at a time.
struct Socket : std::enable_shared_from_this<Socket> {
  explicit Socket(tcp::socket s) : ws(std::move(s)) {}
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  std::deque<std::string> outgoing;
  bool open = false;
};

}  // namespace

struct ChatSocketServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  mutable std::mutex mu;
  std::map<std::string, std::string> pages;
  std::map<std::string, std::pair<int, std::string>> post_replies;
  std::vector<SeenPost> posts;
  std::vector<std::string> received;
  std::vector<std::shared_ptr<Socket>> sockets;  // touched on the server thread only
  int open_sockets = 0;

  void Accept() {
    acceptor.async_accept([self = this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      self->Serve(std::make_shared<beast::tcp_stream>(std::move(socket)));
      self->Accept();
    });
  }

  void Serve(std::shared_ptr<beast::tcp_stream> stream) {
    auto buffer = std::make_shared<beast::flat_buffer>();
    auto request = std::make_shared<http::request<http::string_body>>();
    http::async_read(*stream, *buffer, *request,
                     [self = this, stream, buffer, request](beast::error_code ec, std::size_t) {
                       if (ec) return;
                       if (websocket::is_upgrade(*request)) {
                         self->Upgrade(std::move(*stream), *request);
                         return;
                       }
                       self->Answer(stream, *request);
                     });
  }

  void Answer(std::shared_ptr<beast::tcp_stream> stream, const http::request<http::string_body>& request) {
    std::string target(request.target());
    std::string path = target.substr(0, target.find('?'));
    auto response =
        std::make_shared<http::response<http::string_body>>(http::status::not_found, request.version());
    response->set(http::field::cache_control, "no-store");
    {
      std::lock_guard lock(mu);
      if (request.method() == http::verb::post) {
        posts.push_back({target, std::string(request[http::field::content_type]), request.body()});
        auto it = post_replies.find(path);
        if (it != post_replies.end()) {
          response->result(static_cast<http::status>(it->second.first));
          response->set(http::field::content_type, "application/json");
          response->body() = it->second.second;
        }
      } else if (auto it = pages.find(path); it != pages.end()) {
        response->result(http::status::ok);
        response->set(http::field::content_type, "text/html; charset=utf-8");
        response->body() = it->second;
      }
    }
    response->keep_alive(request.keep_alive());
    response->prepare_payload();
    http::async_write(*stream, *response, [self = this, stream, response](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (response->keep_alive()) self->Serve(stream);
    });
  }

  void Upgrade(beast::tcp_stream stream, const http::request<http::string_body>& request) {
    auto socket = std::make_shared<Socket>(stream.release_socket());
    socket->ws.async_accept(request, [self = this, socket](beast::error_code ec) {
      if (ec) return;
      socket->open = true;
      self->sockets.push_back(socket);
      {
        std::lock_guard lock(self->mu);
        ++self->open_sockets;
      }
      self->Read(socket);
    });
  }

  void Read(std::shared_ptr<Socket> socket) {
    socket->ws.async_read(socket->buffer, [self = this, socket](beast::error_code ec, std::size_t) {
      if (ec) {
        if (socket->open) {
          socket->open = false;
          std::lock_guard lock(self->mu);
          --self->open_sockets;
        }
        return;
      }
      {
        std::lock_guard lock(self->mu);
        self->received.push_back(beast::buffers_to_string(socket->buffer.data()));
      }
      socket->buffer.consume(socket->buffer.size());
      self->Read(socket);
    });
  }

  void Write(std::shared_ptr<Socket> socket) {
    socket->ws.text(true);
    socket->ws.async_write(asio::buffer(socket->outgoing.front()),
                           [self = this, socket](beast::error_code ec, std::size_t) {
                             socket->outgoing.pop_front();
                             if (!ec && !socket->outgoing.empty()) self->Write(socket);
                           });
  }
};

ChatSocketServer::ChatSocketServer() : impl_(std::make_unique<Impl>()) {
  port_ = ListenOnLoopback(impl_->acceptor);
  impl_->Accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

ChatSocketServer::~ChatSocketServer() {
  impl_->io.stop();
  impl_->thread.join();
}

std::string ChatSocketServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string ChatSocketServer::SocketUrl() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }

void ChatSocketServer::Page(const std::string& path, std::string html) {
  std::lock_guard lock(impl_->mu);
  impl_->pages[path] = std::move(html);
}

void ChatSocketServer::PostReply(const std::string& path, int status, std::string body) {
  std::lock_guard lock(impl_->mu);
  impl_->post_replies[path] = {status, std::move(body)};
}

std::vector<SeenPost> ChatSocketServer::Posts() const {
  std::lock_guard lock(impl_->mu);
  return impl_->posts;
}

std::vector<std::string> ChatSocketServer::Received() const {
  std::lock_guard lock(impl_->mu);
  return impl_->received;
}

int ChatSocketServer::OpenSockets() const {
  std::lock_guard lock(impl_->mu);
  return impl_->open_sockets;
}

bool ChatSocketServer::Push(const std::string& frame) {
  std::promise<bool> sent;
  auto result = sent.get_future();
  asio::post(impl_->io, [impl = impl_.get(), frame, &sent] {
    std::shared_ptr<Socket> last;
    for (auto it = impl->sockets.rbegin(); it != impl->sockets.rend(); ++it) {
      if ((*it)->open) {
        last = *it;
        break;
      }
    }
    if (!last) {
      sent.set_value(false);
      return;
    }
    last->outgoing.push_back(frame);
    if (last->outgoing.size() == 1) impl->Write(last);
    sent.set_value(true);
  });
  return result.get();
}

}  // namespace ZorvWeb::testing
