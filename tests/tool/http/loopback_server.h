#pragma once
// A scripted HTTP server on 127.0.0.1 (port picked by the system), plain or TLS, on its own
// thread. It records each request byte for byte and answers every connection the same way.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_pki.h"

namespace ZorvWeb::testing {

enum class ServerMode {
  kReply,          // read the request, send `response`, close
  kReplyKeepOpen,  // read the request, send `response`, then neither close nor answer a close
  kSilent,         // read the request, then say nothing until the client closes
  kSilentAtStart,  // accept the connection and never read or speak (no TLS handshake either)
  kTrickle,        // read the request, then send `response` one byte per `trickle_interval`, forever
};

struct ServerScript {
  ServerMode mode = ServerMode::kReply;
  std::string response;
  std::chrono::milliseconds trickle_interval{100};
};

// "HTTP/1.1 <status>" with Content-Length and `body`.
std::string PlainResponse(const std::string& body, const std::string& status = "200 OK");

class LoopbackServer {
 public:
  explicit LoopbackServer(ServerScript script, std::optional<TlsIdentity> tls = std::nullopt);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  unsigned short port() const { return port_; }
  std::string Url(const std::string& host = "127.0.0.1", const std::string& target = "/") const;

  int connections() const { return connections_; }
  // Waits up to `limit` until `n` plain connections have been closed by their client (seen as the
  // end of a read or a failed write); returns whether they were.
  bool WaitForClosedConnections(int n, std::chrono::milliseconds limit) const;
  std::vector<std::string> requests() const;
  std::vector<std::string> server_names() const;  // TLS server names the clients sent ("" for none)

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  unsigned short port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace ZorvWeb::testing
