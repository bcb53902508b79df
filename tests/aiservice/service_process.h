#pragma once
// Test helpers: the real ZorvAIMsg as a child process, a blocking HTTP client, and a fake
// chat-completions endpoint on 127.0.0.1 that records what it was asked.

#include <sys/types.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/folder_removal.h"

namespace aiservice_test {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

// The marketplace's origin, which the service allows by default.
inline constexpr const char* kOrigin = "https://www.goofish.com";

class ServiceProcess {
 public:
  // Starts `exe` with `args` and `env` ("NAME=value") added to this process's environment;
  // stderr is collected. ZORV_LOG is set to show request lines; ZORV_MARKET_DOMAIN is taken
  // only from `env`.
  ServiceProcess(const std::filesystem::path& exe, std::vector<std::string> args,
                 std::vector<std::string> env = {});
  ~ServiceProcess();

  // Waits (with a generous safety timeout) until stderr holds `text`.
  bool WaitForLog(const std::string& text);
  // The port from the "listening on 127.0.0.1:N" line, or 0 when it never came.
  unsigned short WaitForPort();
  // Blocks until the process ends; returns its wait status.
  int WaitExit();
  void Signal(int sig);
  std::string Log();
  // How often `text` occurs in stderr so far.
  size_t LogCount(const std::string& text);
  // The descriptors the process holds, from /proc: how many, and the highest number.
  struct Descriptors {
    size_t open = 0;
    int highest = -1;
  };
  Descriptors OpenDescriptors() const;
  // Lowers the process's soft limit on descriptors (RLIMIT_NOFILE) to `limit`.
  bool LimitDescriptors(unsigned long limit);
  // Waits (with the safety timeout) until the process holds at most `open` descriptors.
  bool WaitForDescriptorsAtMost(size_t open);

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

// A plain blocking TCP connection to 127.0.0.1:port, closed when it goes away. Sends never
// raise SIGPIPE; a send or a read waits at most the safety timeout.
class RawConnection {
 public:
  explicit RawConnection(unsigned short port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool Connected() const { return fd_ >= 0; }
  // False once the peer has closed or reset the connection.
  bool Write(const std::string& bytes);
  // Everything until the peer closes; what came before a reset, or nothing.
  std::string ReadToEnd();
  void Close();

 private:
  int fd_ = -1;
};

// Writes `head`, then `filler` again and again, `limit` bytes at most in all; returns how many
// bytes were written before the service ended the connection (`limit` when it never did).
size_t SendUntilRefused(unsigned short port, const std::string& head, const std::string& filler,
                        size_t limit);
// The status of the first response in `raw` bytes, or 0 when there is none.
unsigned StatusOf(const std::string& raw);
Request Post(std::string target, std::string body, std::optional<std::string> origin = std::nullopt);

// Answers POSTs with a chat-completions body holding `answer` and `status`, or holds them
// unanswered.
class FakeSource {
 public:
  explicit FakeSource(std::string answer, bool hold = false, unsigned status = 200);
  ~FakeSource();
  // Answers with these bytes as they are instead (set before the first request).
  void AnswerRaw(std::string bytes) { raw_ = std::move(bytes); }

  unsigned short Port() const { return port_; }
  std::string Url() const;
  // Waits until `n` requests have arrived; returns them.
  std::vector<Request> WaitForRequests(size_t n);

 private:
  boost::asio::awaitable<void> AcceptLoop();
  boost::asio::awaitable<void> Serve(boost::asio::ip::tcp::socket socket);

  std::string answer_;
  std::optional<std::string> raw_;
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
// A test's own folder, removed once the service started in it has ended.
struct TempDir : ZorvWeb::testing::ScratchFolder {
  TempDir() : ScratchFolder("zorv-aimsg-") {}
};

// `cfg` as the file config.json in `dir`; its path.
std::filesystem::path WriteConfig(const TempDir& dir, const boost::json::object& cfg);

// The real ZorvAIMsg with the config `cfg` in a folder of its own, on a port it picks (`port` is
// 0 when it never said which).
struct Service {
  TempDir dir;
  ServiceProcess process;
  unsigned short port;
  explicit Service(const boost::json::object& cfg);
};

}  // namespace aiservice_test
