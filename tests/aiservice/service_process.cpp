#include "service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/json.hpp>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace aiservice_test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {
constexpr auto kSafetyTimeout = std::chrono::seconds(60);
}

ServiceProcess::ServiceProcess(const std::filesystem::path& exe, std::vector<std::string> args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "ZORV_LOG=", 9) != 0 && std::strncmp(*e, "ZORV_AIMSG_PORT=", 16) != 0)
      env.emplace_back(*e);
  }
  env.emplace_back("ZORV_LOG=aiservice:info");
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe_text = exe.string();
  argv.push_back(exe_text.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  if (::posix_spawn(&pid_, exe_text.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  err_fd_ = fds[0];
  reader_ = std::thread([this] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(err_fd_, buf, sizeof buf);
      std::lock_guard lock(mu_);
      if (n <= 0) {
        eof_ = true;
        cv_.notify_all();
        return;
      }
      log_.append(buf, static_cast<size_t>(n));
      cv_.notify_all();
    }
  });
}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (err_fd_ >= 0) ::close(err_fd_);
}

bool ServiceProcess::WaitForLog(const std::string& text) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, kSafetyTimeout, [&] { return log_.find(text) != std::string::npos || eof_; }) &&
         log_.find(text) != std::string::npos;
}

unsigned short ServiceProcess::WaitForPort() {
  const std::string marker = "listening on 127.0.0.1:";
  if (!WaitForLog(marker)) return 0;
  std::lock_guard lock(mu_);
  return static_cast<unsigned short>(std::atoi(log_.c_str() + log_.find(marker) + marker.size()));
}

int ServiceProcess::WaitExit() {
  int status = -1;
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
  if (reader_.joinable()) reader_.join();
  return status;
}

void ServiceProcess::Signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

std::string ServiceProcess::Log() {
  std::lock_guard lock(mu_);
  return log_;
}

Request Post(std::string target, std::string body, std::optional<std::string> origin) {
  Request req{http::verb::post, target, 11};
  req.set(http::field::content_type, "application/json");
  if (origin) req.set(http::field::origin, *origin);
  req.body() = std::move(body);
  req.prepare_payload();
  return req;
}

namespace {
// One answer from the socket; status 0 when none could be read.
Response ReadResponse(tcp::socket& socket) {
  beast::flat_buffer buffer;
  Response res;
  boost::system::error_code ec;
  http::read(socket, buffer, res, ec);
  if (ec) res.result(0);
  return res;
}
}  // namespace

Response Send(unsigned short port, Request req) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  if (req.find(http::field::host) == req.end())
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  http::write(socket, req);
  return ReadResponse(socket);
}

Response SendHead(unsigned short port, const std::string& head) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  asio::write(socket, asio::buffer(head));
  return ReadResponse(socket);
}

FakeSource::FakeSource(std::string answer, bool hold, unsigned status)
    : answer_(std::move(answer)),
      hold_(hold),
      status_(status),
      acceptor_(io_),
      never_(io_, std::chrono::hours(24)) {
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor_.open(ep.protocol());
  acceptor_.bind(ep);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  asio::co_spawn(io_, AcceptLoop(), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

asio::awaitable<void> FakeSource::AcceptLoop() {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket s = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    asio::co_spawn(io_, Serve(std::move(s)), asio::detached);
  }
}

asio::awaitable<void> FakeSource::Serve(tcp::socket s) {
  boost::system::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  beast::flat_buffer buffer;
  Request req;
  co_await http::async_read(s, buffer, req, token);
  if (ec) co_return;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(req);
    cv_.notify_all();
  }
  if (hold_) {
    co_await never_.async_wait(token);
    co_return;
  }
  namespace json = boost::json;
  json::object body{
      {"id", "x"},
      {"object", "chat.completion"},
      {"choices", json::array{json::object{{"index", 0},
                                           {"message", {{"role", "assistant"}, {"content", answer_}}},
                                           {"finish_reason", "stop"}}}}};
  Response res{static_cast<http::status>(status_), 11};
  res.set(http::field::content_type, "application/json");
  res.body() = json::serialize(body);
  res.prepare_payload();
  co_await http::async_write(s, res, token);
}

FakeSource::~FakeSource() {
  io_.stop();
  thread_.join();
}

std::string FakeSource::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/v1/chat/completions";
}

std::vector<Request> FakeSource::WaitForRequests(size_t n) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, kSafetyTimeout, [&] { return requests_.size() >= n; });
  return requests_;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/zorv-aimsg-XXXXXX";
  path = ::mkdtemp(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace aiservice_test
