#include "service_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/json.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/loopback_listener.h"

extern char** environ;

namespace aiservice_test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using asio::ip::tcp;

namespace {
constexpr auto kSafetyTimeout = std::chrono::seconds(60);
}

ServiceProcess::ServiceProcess(const std::filesystem::path& exe, std::vector<std::string> args,
                               std::vector<std::string> extra_env) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the dup2 onto descriptor 2 below makes a
  // copy without that flag, so the child holds just its stderr. On failure pid_ and err_fd_ stay
  // -1 and no reader starts, which the destructor copes with.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // Inherited values of these three are dropped, so the shell that runs the tests can't change
    // the child's behaviour. The compared lengths include the equals sign, so a longer name with
    // the same beginning is kept.
    if (std::strncmp(*e, "ZORV_LOG=", 9) != 0 && std::strncmp(*e, "ZORV_AIMSG_PORT=", 16) != 0 &&
        std::strncmp(*e, "ZORV_MARKET_DOMAIN=", 19) != 0)
      env.emplace_back(*e);
  }
  env.emplace_back("ZORV_LOG=aiservice:info");
  for (auto& e : extra_env) env.push_back(std::move(e));
  // These arrays point into the strings of env and args, so both vectors must be complete before
  // data() is taken; a later push_back could move the strings. posix_spawn needs a null pointer at
  // the end of each array.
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
  // The parent's write end is closed before this, otherwise read would never report the end of the
  // child's stderr and the thread could not be joined.
  reader_ = std::thread([this] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(err_fd_, buf, sizeof buf);
      // Locked after the blocking read, so that tests can look at the log while the child is
      // quiet.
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
  // The order matters: killing the child closes its stderr, which ends the reader, and the
  // descriptor may be closed once the reader no longer uses it.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (err_fd_ >= 0) ::close(err_fd_);
}

bool ServiceProcess::WaitForLog(const std::string& text) {
  std::unique_lock lock(mu_);
  // End of stderr also ends the wait, so a child that dies at startup fails the test at once
  // rather than after the timeout. The second find tells the two outcomes apart.
  return cv_.wait_for(lock, kSafetyTimeout, [&] { return log_.find(text) != std::string::npos || eof_; }) &&
         log_.find(text) != std::string::npos;
}

unsigned short ServiceProcess::WaitForPort() {
  const std::string marker = "listening on 127.0.0.1:";
  if (!WaitForLog(marker)) return 0;
  std::lock_guard lock(mu_);
  // The log only grows, so the marker is still there after the lock was released and taken again.
  // atoi stops at the first character that isn't a digit.
  return static_cast<unsigned short>(std::atoi(log_.c_str() + log_.find(marker) + marker.size()));
}

int ServiceProcess::WaitExit() {
  int status = -1;
  // Once reaped, the pid may be reused by the kernel, so it is forgotten here and neither Signal
  // nor the destructor can hit another process. Joining the reader afterwards makes Log()
  // complete. The result is the raw wait status, to be read with WIFEXITED and the like, or -1
  // without a child.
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

size_t ServiceProcess::LogCount(const std::string& text) {
  std::lock_guard lock(mu_);
  size_t n = 0;
  // Matches don't overlap: "aa" occurs twice in "aaaa". The search moves on by the length of
  // `text`, which therefore must not be empty.
  for (size_t at = log_.find(text); at != std::string::npos; at = log_.find(text, at + text.size())) ++n;
  return n;
}

ServiceProcess::Descriptors ServiceProcess::OpenDescriptors() const {
  Descriptors d;
  std::error_code ec;
  // With the error code, a folder that can't be opened gives an empty loop, leaving 0 open and -1
  // as the highest. Entry names are the descriptor numbers.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
    ++d.open;
    d.highest = std::max(d.highest, std::atoi(entry.path().filename().c_str()));
  }
  return d;
}

bool ServiceProcess::LimitDescriptors(unsigned long limit) {
  struct rlimit now;
  // The current limits are read first so that the hard limit is passed back unchanged. The pid
  // check matters because prlimit takes 0 as the calling process, here the test itself.
  // Descriptors already open above the new limit stay open; it restrains new ones.
  if (pid_ <= 0 || ::prlimit(pid_, RLIMIT_NOFILE, nullptr, &now) != 0) return false;
  now.rlim_cur = limit;
  return ::prlimit(pid_, RLIMIT_NOFILE, &now, nullptr) == 0;
}

bool ServiceProcess::WaitForDescriptorsAtMost(size_t open) {
  const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
  while (OpenDescriptors().open > open) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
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
  // A connection that breaks midway may already have delivered a status, so it is overwritten and
  // a truncated answer can't pass for a complete one.
  if (ec) res.result(0);
  return res;
}
}  // namespace

Response Send(unsigned short port, Request req) {
  asio::io_context io;
  tcp::socket socket(io);
  // A failed connect or write throws; just the reading side is reported as status 0.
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

RawConnection::RawConnection(unsigned short port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // Without these limits a stuck service would hang the test. A call that times out returns -1,
  // which Write and ReadToEnd treat as the end of the connection.
  timeval safety{static_cast<time_t>(kSafetyTimeout.count()), 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &safety, sizeof safety);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &safety, sizeof safety);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Close();
}

RawConnection::~RawConnection() { Close(); }

void RawConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawConnection::Write(const std::string& bytes) {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    // send may take just part of the bytes, hence the loop. True means the kernel accepted them,
    // not that the peer has read them.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

std::string RawConnection::ReadToEnd() {
  std::string out;
  char buf[16384];
  while (fd_ >= 0) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

size_t SendUntilRefused(unsigned short port, const std::string& head, const std::string& filler,
                        size_t limit) {
  RawConnection c(port);
  if (!c.Connected() || !c.Write(head)) return 0;
  size_t sent = head.size();
  while (sent < limit) {
    // Counts whole fillers: with a head of 100 bytes and fillers of 1000, a refusal of the third
    // returns 2100.
    if (!c.Write(filler)) return sent;
    sent += filler.size();
  }
  return limit;
}

unsigned StatusOf(const std::string& raw) {
  // "HTTP/1.1 200" is 12 bytes long and its digits start at offset 9.
  if (raw.rfind("HTTP/1.", 0) != 0 || raw.size() < 12) return 0;
  return static_cast<unsigned>(std::atoi(raw.c_str() + 9));
}

FakeSource::FakeSource(std::string answer, bool hold, unsigned status)
    : answer_(std::move(answer)),
      hold_(hold),
      status_(status),
      acceptor_(io_),
      never_(io_, std::chrono::hours(24)) {
  port_ = ZorvWeb::testing::ListenOnLoopback(acceptor_);
  asio::co_spawn(io_, AcceptLoop(), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

asio::awaitable<void> FakeSource::AcceptLoop() {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket s = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // Each connection gets its own coroutine, so a held request doesn't keep the next from being
    // accepted.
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
  if (raw_) {
    co_await asio::async_write(s, asio::buffer(*raw_), token);
    co_return;
  }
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
  // Stopping first lets run() return; after the join no coroutine can touch the members being
  // destroyed.
  io_.stop();
  thread_.join();
}

std::string FakeSource::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/v1/chat/completions";
}

std::vector<Request> FakeSource::WaitForRequests(size_t n) {
  std::unique_lock lock(mu_);
  // The wait's result is ignored: after a timeout fewer than `n` requests come back, so callers
  // must check the size.
  cv_.wait_for(lock, kSafetyTimeout, [&] { return requests_.size() >= n; });
  return requests_;
}

std::filesystem::path WriteConfig(const TempDir& dir, const json::object& cfg) {
  std::filesystem::path p = dir.path() / "config.json";
  std::ofstream(p, std::ios::binary) << json::serialize(cfg);
  return p;
}

Service::Service(const json::object& cfg)
    : process(ZORV_AIMSG_EXE, {"--port", "0", "--config", WriteConfig(dir, cfg).string()}),
      port(process.WaitForPort()) {}

}  // namespace aiservice_test
