#pragma once
// Servers the proxy tests talk to, all on loopback with ports the system picks, served by one
// background thread.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZorvWeb::qudo::testing {

// The byte at position i of every generated body.
inline char PatternByte(uint64_t i) { return static_cast<char>((i * 131 + i / 4093) & 0xff); }
std::string PatternBytes(uint64_t size);

class TestServers {
 public:
  TestServers();
  ~TestServers();

  // HTTP origin on 127.0.0.1 and ::1 (same port when possible):
  //   GET /bytes/N  N pattern bytes;  POST /echo  the request body back;
  //   GET /stream   pattern bytes without end, until the client goes.
  // Absolute-form targets (http://host:port/path) are served by their path.
  // It keeps every Proxy-Authorization that reaches it (none should).
  uint16_t http_port() const { return http_port_; }
  uint16_t http_port_v6() const { return http_port_v6_; }
  // Raw TCP: reads until the client half-closes, then answers "received N" and closes.
  uint16_t count_port() const { return count_port_; }
  // An HTTP "upstream proxy" that records the Proxy-Authorization of each request (empty when
  // there is none) and asks for a login (407, then closes) when there is none; otherwise it
  // answers 200 "recorded", keeping the connection for further requests.
  uint16_t recording_proxy_port() const { return recording_port_; }
  std::vector<std::string> RecordedAuthorizations();
  std::vector<std::string> OriginAuthorizations();
  int RecordingConnections();
  // Accepts TCP connections in the kernel backlog but never reads nor answers.
  uint16_t silent_port() const { return silent_port_; }

  // Blocks until /stream has sent at least `bytes` on some connection (or the timeout passes).
  bool WaitStreamed(uint64_t bytes, std::chrono::milliseconds timeout);

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor http_v4_;
  boost::asio::ip::tcp::acceptor http_v6_;
  boost::asio::ip::tcp::acceptor count_;
  boost::asio::ip::tcp::acceptor recording_;
  boost::asio::ip::tcp::acceptor silent_;
  uint16_t http_port_ = 0, http_port_v6_ = 0, count_port_ = 0, recording_port_ = 0, silent_port_ = 0;
  std::thread thread_;

  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t streamed_ = 0;
  std::vector<std::string> authorizations_;
  std::vector<std::string> origin_authorizations_;
  int recording_connections_ = 0;

  friend struct TestServersAccess;
};

}  // namespace ZorvWeb::qudo::testing
