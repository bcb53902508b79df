#pragma once
// Test helpers: the real ZorvAIMsg as a child process, a blocking HTTP client, and a fake
// chat-completions endpoint on 127.0.0.1 that records what it was asked.

#include <sys/types.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace aiservice_test {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

class ServiceProcess {
 public:
  // Starts `exe` with `args`; stderr is collected. ZORV_LOG is set to show request lines.
  ServiceProcess(const std::filesystem::path& exe, std::vector<std::string> args);
  ~ServiceProcess();

  // Waits (with a generous safety timeout) until stderr holds `text`.
  bool WaitForLog(const std::string& text);
  // The port from the "listening on 127.0.0.1:N" line, or 0 when it never came.
  unsigned short WaitForPort();
  // Blocks until the process ends; returns its wait status.
  int WaitExit();
  void Signal(int sig);
  std::string Log();

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string log_;
  bool eof_ = false;
};

// One request on a fresh connection to 127.0.0.1:port; the Host header is set unless given.
Response Send(unsigned short port, Request req);
// Writes `head` as it is and reads one response.
Response SendHead(unsigned short port, const std::string& head);
Request Post(std::string target, std::string body, std::optional<std::string> origin = std::nullopt);

// Answers POSTs with a chat-completions body holding `answer` and `status`, or holds them
// unanswered.
class FakeSource {
 public:
  explicit FakeSource(std::string answer, bool hold = false, unsigned status = 200);
  ~FakeSource();

  unsigned short Port() const { return port_; }
  std::string Url() const;
  // Waits until `n` requests have arrived; returns them.
  std::vector<Request> WaitForRequests(size_t n);

 private:
  boost::asio::awaitable<void> AcceptLoop();
  boost::asio::awaitable<void> Serve(boost::asio::ip::tcp::socket socket);

  std::string answer_;
  bool hold_;
  unsigned status_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer never_;
  unsigned short port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Request> requests_;
  std::thread thread_;
};

// A temporary folder removed at the end of the test.
struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
};

}  // namespace aiservice_test
