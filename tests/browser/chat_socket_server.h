#pragma once
// A chat site on 127.0.0.1 with a port of its own choosing, for the page-script tests: fixed
// pages, a WebSocket endpoint that records what the page sends and pushes frames on request,
// and answers to POST requests (a stand-in for the local AI service) that records their bodies.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZorvWeb::testing {

struct SeenPost {
  std::string target;
  std::string content_type;
  std::string body;
};

class ChatSocketServer {
 public:
  ChatSocketServer();
  ~ChatSocketServer();

  unsigned short Port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  std::string SocketUrl() const;  // the WebSocket endpoint, "ws://127.0.0.1:<port>/ws"

  // Any thread. A GET of `path` answers `html`; a POST of `path` answers `body` as JSON.
  void Page(const std::string& path, std::string html);
  void PostReply(const std::string& path, int status, std::string body);

  std::vector<SeenPost> Posts() const;
  // Frames the page sent, in order, over all its sockets.
  std::vector<std::string> Received() const;
  int OpenSockets() const;
  // Sends a text frame to the socket opened last; false when none is open.
  bool Push(const std::string& frame);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  unsigned short port_ = 0;
};

}  // namespace ZorvWeb::testing
