// qudo between curl (or a raw client) and real upstream proxies from Debian: tinyproxy for http,
// microsocks for socks5, against servers of the test on loopback.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "test_servers.h"

namespace ZorvWeb::qudo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tcp = boost::asio::ip::tcp;

constexpr auto kStartTimeout = 30s;
const std::string kQudo = std::string(ZORV_APP_DIR) + "/qudo";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A connection's log line is written once qudo has seen both ends close, a moment after the client
// is done; so wait for it (polling, with a generous limit as a safety net).
bool WaitForLog(ChildProcess& process, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (process.Stderr().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct CurlResult {
  int exit_code = -1;
  std::string write_out;  // what -w printed
  std::string body;       // the saved response body
  std::string error;      // curl's stderr
};

struct Qudo {
  ChildProcess* process = nullptr;  // owned by the fixture
  uint16_t port = 0;
};

class QudoPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qudo-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_NE(servers_.http_port(), 0);
  }
  void TearDown() override {
    // Every qudo of the test must end cleanly on SIGTERM, with no sanitizer report in its log.
    for (auto& qudo : qudos_) {
      qudo->Signal(SIGTERM);
      EXPECT_EQ(qudo->Wait(60s), std::optional<int>(0)) << qudo->Stderr();
      std::string log = qudo->Stderr();
      EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
      EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
    }
    qudos_.clear();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // tinyproxy on a free loopback port, Basic authentication with one user, in the foreground.
  std::unique_ptr<ChildProcess> StartTinyproxy(const std::string& user, const std::string& pass,
                                               uint16_t& port) {
    if (!fs::exists("/usr/bin/tinyproxy")) {
      ADD_FAILURE() << "tinyproxy is not installed (tools/setup installs it)";
      return nullptr;
    }
    port = FreeLoopbackPort();
    fs::path config = dir_ / "tinyproxy.conf";
    WriteFile(config, "Port " + std::to_string(port) + "\nListen 127.0.0.1\nTimeout 60\nMaxClients 200\n" +
                          "LogLevel Warning\nBasicAuth " + user + " " + pass + "\n");
    auto process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", config.string()});
    EXPECT_TRUE(WaitForListener(port, kStartTimeout)) << process->Stderr();
    return process;
  }

  std::unique_ptr<ChildProcess> StartMicrosocks(const std::string& user, const std::string& pass,
                                                uint16_t& port) {
    if (!fs::exists("/usr/bin/microsocks")) {
      ADD_FAILURE() << "microsocks is not installed (tools/setup installs it)";
      return nullptr;
    }
    port = FreeLoopbackPort();
    auto process = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", user, "-P", pass});
    EXPECT_TRUE(WaitForListener(port, kStartTimeout)) << process->Stderr();
    return process;
  }

  std::unique_ptr<ChildProcess> StartDante(uint16_t& port) {
    if (!fs::exists("/usr/sbin/danted")) {
      ADD_FAILURE() << "danted is not installed (tools/setup installs dante-server)";
      return nullptr;
    }
    port = FreeLoopbackPort();
    fs::path config = dir_ / "danted.conf";
    WriteFile(config, "logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                          "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                          "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                          "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n");
    auto process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/danted", "-f", config.string(), "-N", "1"});
    EXPECT_TRUE(WaitForListener(port, kStartTimeout)) << process->Stderr();
    return process;
  }

  // qudo on a port it picks itself; it prints where it listens.
  Qudo StartQudo(const std::string& scheme, const std::string& upstream,
                 std::map<std::string, std::optional<std::string>> env, std::vector<std::string> extra = {}) {
    env.emplace("QUDO_USER", std::nullopt);
    env.emplace("QUDO_PASS", std::nullopt);
    env["ZORV_LOG"] = "qudo:info";
    std::vector<std::string> argv{kQudo, "-L", scheme + "://127.0.0.1:0", "-F", upstream};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Qudo qudo;
    qudos_.push_back(std::make_unique<ChildProcess>(argv, env));
    qudo.process = qudos_.back().get();
    auto line = qudo.process->ReadLine(kStartTimeout);
    if (!line) {
      ADD_FAILURE() << "qudo did not start: " << qudo.process->Stderr();
      return qudo;
    }
    auto colon = line->rfind(':');
    qudo.port = static_cast<uint16_t>(std::stoi(line->substr(colon + 1)));
    return qudo;
  }

  // qudo in front of tinyproxy, which asks for alice / s3cret; qudo sends `pass`.
  struct TinyproxyRoute {
    std::unique_ptr<ChildProcess> tinyproxy;
    Qudo qudo;
    std::string proxy;  // where clients point at qudo
  };
  TinyproxyRoute ThroughTinyproxy(const std::string& pass = "s3cret") {
    TinyproxyRoute route;
    uint16_t upstream_port = 0;
    route.tinyproxy = StartTinyproxy("alice", "s3cret", upstream_port);
    if (!route.tinyproxy) return route;
    route.qudo = StartQudo("http", "http://127.0.0.1:" + std::to_string(upstream_port),
                           {{"QUDO_USER", "alice"}, {"QUDO_PASS", pass}});
    route.proxy = "http://127.0.0.1:" + std::to_string(route.qudo.port);
    return route;
  }

  CurlResult Curl(std::vector<std::string> args) {
    fs::path body = dir_ / ("curl-body-" + std::to_string(curl_count_++));
    std::vector<std::string> argv{"/usr/bin/curl",
                                  "-sS",
                                  "--noproxy",
                                  "",
                                  "--max-time",
                                  "90",
                                  "-o",
                                  body.string(),
                                  "-w",
                                  "%{http_code} %{http_connect}"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess curl(argv);
    CurlResult result;
    auto status = curl.Wait(120s);
    EXPECT_TRUE(status.has_value()) << "curl did not end";
    result.exit_code = status.value_or(-1);
    result.write_out = curl.Stdout();
    result.error = curl.Stderr();
    result.body = ReadFile(body);
    return result;
  }

  std::string Origin(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(servers_.http_port()) + path;
  }

  TestServers servers_;
  fs::path dir_;
  std::vector<std::unique_ptr<ChildProcess>> qudos_;
  int curl_count_ = 0;
};

// Through qudo (SOCKS5 without authentication, or HTTP CONNECT), reach 127.0.0.1:target_port, then
// send `payload`, half-close and read everything the far side answers.
std::string HalfCloseExchange(const std::string& scheme, uint16_t proxy_port, uint16_t target_port,
                              const std::string& payload) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), proxy_port), ec);
  if (ec) return "connect failed";
  if (scheme == "http") {
    std::string request = "CONNECT 127.0.0.1:" + std::to_string(target_port) +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target_port) + "\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(request), ec);
    std::string head;
    boost::asio::read_until(socket, boost::asio::dynamic_buffer(head), "\r\n\r\n", ec);
    if (ec || head.find(" 200") == std::string::npos) return "CONNECT refused: " + head;
    std::string extra = head.substr(head.find("\r\n\r\n") + 4);
    boost::asio::write(socket, boost::asio::buffer(payload), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    boost::asio::read(socket, boost::asio::dynamic_buffer(extra), ec);
    return extra;
  }
  std::vector<uint8_t> greeting{5, 1, 0};
  boost::asio::write(socket, boost::asio::buffer(greeting), ec);
  std::array<uint8_t, 2> choice{};
  boost::asio::read(socket, boost::asio::buffer(choice), ec);
  if (ec || choice[1] != 0) return "greeting refused";
  std::vector<uint8_t> request{5,
                               1,
                               0,
                               1,
                               127,
                               0,
                               0,
                               1,
                               static_cast<uint8_t>(target_port >> 8),
                               static_cast<uint8_t>(target_port & 0xff)};
  boost::asio::write(socket, boost::asio::buffer(request), ec);
  std::array<uint8_t, 10> reply{};
  boost::asio::read(socket, boost::asio::buffer(reply), ec);
  if (ec || reply[1] != 0) return "request refused";
  boost::asio::write(socket, boost::asio::buffer(payload), ec);
  socket.shutdown(tcp::socket::shutdown_send, ec);
  std::string answer;
  boost::asio::read(socket, boost::asio::dynamic_buffer(answer), ec);
  return answer;
}

TEST_F(QudoPeerTest, HttpCarriesLargeBodiesBothWaysThroughTinyproxy) {
  auto route = ThroughTinyproxy();
  ASSERT_TRUE(route.tinyproxy);
  ASSERT_NE(route.qudo.port, 0);
  auto& qudo = route.qudo;
  const std::string& proxy = route.proxy;

  const uint64_t size = 6 * 1024 * 1024 + 17;
  auto download = Curl({"-x", proxy, Origin("/bytes/" + std::to_string(size))});
  EXPECT_EQ(download.exit_code, 0) << download.error;
  EXPECT_EQ(download.write_out.substr(0, 3), "200");
  EXPECT_TRUE(download.body == PatternBytes(size))
      << "download differs, " << download.body.size() << " bytes";

  fs::path upload = dir_ / "upload";
  std::string sent = PatternBytes(5 * 1024 * 1024 + 3);
  WriteFile(upload, sent);
  auto echo = Curl({"-x", proxy, "--data-binary", "@" + upload.string(), Origin("/echo")});
  EXPECT_EQ(echo.exit_code, 0) << echo.error;
  EXPECT_TRUE(echo.body == sent) << "echo differs, " << echo.body.size() << " bytes";

  // A chunked upload is framed by its chunks, not a length.
  auto chunked = Curl({"-x", proxy, "-H", "Transfer-Encoding: chunked", "--data-binary",
                       "@" + upload.string(), Origin("/echo")});
  EXPECT_EQ(chunked.exit_code, 0) << chunked.error << qudo.process->Stderr();
  EXPECT_TRUE(chunked.body == sent) << "chunked echo differs, " << chunked.body.size() << " bytes";

  EXPECT_TRUE(WaitForLog(*qudo.process, "-> 127.0.0.1:" + std::to_string(servers_.http_port()) + ": ok"))
      << qudo.process->Stderr();
}

TEST_F(QudoPeerTest, HttpConnectTunnelThroughTinyproxy) {
  auto route = ThroughTinyproxy();
  ASSERT_TRUE(route.tinyproxy);
  ASSERT_NE(route.qudo.port, 0);
  const std::string& proxy = route.proxy;

  const uint64_t size = 4 * 1024 * 1024 + 1;
  auto download = Curl({"-p", "-x", proxy, Origin("/bytes/" + std::to_string(size))});
  EXPECT_EQ(download.exit_code, 0) << download.error;
  EXPECT_EQ(download.write_out, "200 200");
  EXPECT_TRUE(download.body == PatternBytes(size));

  fs::path upload = dir_ / "upload";
  std::string sent = PatternBytes(3 * 1024 * 1024 + 5);
  WriteFile(upload, sent);
  auto echo = Curl({"-p", "-x", proxy, "--data-binary", "@" + upload.string(), Origin("/echo")});
  EXPECT_EQ(echo.exit_code, 0) << echo.error;
  EXPECT_TRUE(echo.body == sent);
}

TEST_F(QudoPeerTest, HttpWrongPasswordComesBackAsTheUpstreamRefusal) {
  auto route = ThroughTinyproxy("wrong");
  ASSERT_TRUE(route.tinyproxy);
  ASSERT_NE(route.qudo.port, 0);
  const std::string& proxy = route.proxy;
  // tinyproxy refuses with 401; qudo passes the refusal on, for a plain request and for CONNECT.
  auto plain = Curl({"-x", proxy, Origin("/bytes/10")});
  EXPECT_EQ(plain.write_out.substr(0, 3), "401") << plain.error;
  auto tunnel = Curl({"-p", "-x", proxy, Origin("/bytes/10")});
  EXPECT_NE(tunnel.exit_code, 0);
  EXPECT_NE(tunnel.exit_code, 28) << "timed out instead of failing";
  EXPECT_EQ(tunnel.write_out, "000 401") << tunnel.error;
}

TEST_F(QudoPeerTest, HttpUnreachableOrSilentUpstreamGives502) {
  uint16_t nothing = FreeLoopbackPort();
  auto dead = StartQudo("http", "http://127.0.0.1:" + std::to_string(nothing), {});
  ASSERT_NE(dead.port, 0);
  auto refused = Curl({"-x", "http://127.0.0.1:" + std::to_string(dead.port), Origin("/bytes/10")});
  EXPECT_EQ(refused.write_out.substr(0, 3), "502");
  EXPECT_NE(refused.body.find("unreachable"), std::string::npos) << refused.body;

  auto silent =
      StartQudo("http", "http://127.0.0.1:" + std::to_string(servers_.silent_port()), {}, {"-T", "300"});
  ASSERT_NE(silent.port, 0);
  auto tunnel = Curl({"-p", "-x", "http://127.0.0.1:" + std::to_string(silent.port), Origin("/bytes/10")});
  EXPECT_EQ(tunnel.write_out, "000 502") << tunnel.error;
}

TEST_F(QudoPeerTest, HttpCredentialsWithColonAndAtReachTheUpstreamIntact) {
  std::string upstream = "127.0.0.1:" + std::to_string(servers_.recording_proxy_port());
  // From the environment, as the program passes them.
  auto from_env =
      StartQudo("http", "http://" + upstream, {{"QUDO_USER", "us@er"}, {"QUDO_PASS", "p@ss:w:rd"}});
  ASSERT_NE(from_env.port, 0);
  // Two requests on one kept-alive connection: each carries the credentials.
  fs::path second_body = dir_ / "second";
  auto first = Curl({"-x", "http://127.0.0.1:" + std::to_string(from_env.port), Origin("/x"), "-o",
                     second_body.string(), Origin("/y")});
  EXPECT_EQ(first.body, "recorded") << first.error;
  EXPECT_EQ(ReadFile(second_body), "recorded");
  // The first attempt meets the login request and is repeated on a new connection; the second
  // request follows on that one.
  EXPECT_EQ(servers_.RecordingConnections(), 2) << "curl should have kept one connection";
  // In the address, percent-encoded or raw, for compatibility.
  auto encoded = StartQudo("http", "http://us%40er:p%40ss%3Aw%3Ard@" + upstream, {});
  ASSERT_NE(encoded.port, 0);
  Curl({"-x", "http://127.0.0.1:" + std::to_string(encoded.port), Origin("/x")});
  auto raw = StartQudo("http", "http://us@er:p@ss:w:rd@" + upstream, {});
  ASSERT_NE(raw.port, 0);
  Curl({"-x", "http://127.0.0.1:" + std::to_string(raw.port), Origin("/x")});

  // Once started, the process list no longer shows credentials given in the address.
  for (auto* process : {encoded.process, raw.process}) {
    std::string cmdline = ReadFile("/proc/" + std::to_string(process->Pid()) + "/cmdline");
    EXPECT_NE(cmdline.find("@" + upstream), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find("ss"), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find("er"), std::string::npos) << cmdline;
  }
  // base64("us@er:p@ss:w:rd"), each run of qudo first without, until the upstream asks.
  const std::string ours = "Basic dXNAZXI6cEBzczp3OnJk";
  std::vector<std::string> expected{"", ours, ours, "", ours, "", ours};
  EXPECT_EQ(servers_.RecordedAuthorizations(), expected);
}

TEST_F(QudoPeerTest, Socks5CarriesIpv4DomainAndIpv6ThroughMicrosocks) {
  uint16_t upstream_port = 0;
  auto microsocks = StartMicrosocks("bob", "p@ss:word", upstream_port);
  ASSERT_TRUE(microsocks);
  auto qudo = StartQudo("socks5", "socks5://127.0.0.1:" + std::to_string(upstream_port),
                        {{"QUDO_USER", "bob"}, {"QUDO_PASS", "p@ss:word"}});
  ASSERT_NE(qudo.port, 0);
  std::string proxy = "socks5://127.0.0.1:" + std::to_string(qudo.port);
  std::string proxy_names = "socks5h://127.0.0.1:" + std::to_string(qudo.port);
  const uint64_t size = 5 * 1024 * 1024 + 11;
  std::string path = "/bytes/" + std::to_string(size);

  auto ipv4 = Curl({"-x", proxy, Origin(path)});
  EXPECT_EQ(ipv4.exit_code, 0) << ipv4.error;
  EXPECT_TRUE(ipv4.body == PatternBytes(size));

  // "localhost" travels as a name (address type 3) and is resolved by the upstream.
  auto domain = Curl({"-x", proxy_names, "http://localhost:" + std::to_string(servers_.http_port()) + path});
  EXPECT_EQ(domain.exit_code, 0) << domain.error;
  EXPECT_TRUE(domain.body == PatternBytes(size));

  auto ipv6 = Curl({"-x", proxy, "http://[::1]:" + std::to_string(servers_.http_port_v6()) + path});
  EXPECT_EQ(ipv6.exit_code, 0) << ipv6.error;
  EXPECT_TRUE(ipv6.body == PatternBytes(size));

  fs::path upload = dir_ / "upload";
  std::string sent = PatternBytes(4 * 1024 * 1024 + 7);
  WriteFile(upload, sent);
  auto echo = Curl({"-x", proxy, "--data-binary", "@" + upload.string(), Origin("/echo")});
  EXPECT_EQ(echo.exit_code, 0) << echo.error;
  EXPECT_TRUE(echo.body == sent);

  EXPECT_TRUE(WaitForLog(*qudo.process, "-> localhost:")) << qudo.process->Stderr();
  EXPECT_TRUE(WaitForLog(*qudo.process, "-> [::1]:")) << qudo.process->Stderr();
  EXPECT_EQ(qudo.process->Stderr().find("p@ss:word"), std::string::npos) << "the password reached the log";
}

TEST_F(QudoPeerTest, Socks5CredentialsInTheAddressAreDecoded) {
  uint16_t upstream_port = 0;
  auto microsocks = StartMicrosocks("b:o@b", "p@ss:word", upstream_port);
  ASSERT_TRUE(microsocks);
  auto qudo =
      StartQudo("socks5", "socks5://b%3Ao%40b:p@ss:word@127.0.0.1:" + std::to_string(upstream_port), {});
  ASSERT_NE(qudo.port, 0);
  auto result = Curl({"-x", "socks5://127.0.0.1:" + std::to_string(qudo.port), Origin("/bytes/1000")});
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_TRUE(result.body == PatternBytes(1000));
}

TEST_F(QudoPeerTest, Socks5WrongPasswordOrDeadUpstreamFailsTheClient) {
  uint16_t upstream_port = 0;
  auto microsocks = StartMicrosocks("bob", "right", upstream_port);
  ASSERT_TRUE(microsocks);
  auto wrong = StartQudo("socks5", "socks5://127.0.0.1:" + std::to_string(upstream_port),
                         {{"QUDO_USER", "bob"}, {"QUDO_PASS", "wrong"}});
  ASSERT_NE(wrong.port, 0);
  auto refused = Curl({"-x", "socks5://127.0.0.1:" + std::to_string(wrong.port), Origin("/bytes/10")});
  EXPECT_EQ(refused.exit_code, 97) << "curl: proxy handshake failure expected, got " << refused.error;

  auto silent =
      StartQudo("socks5", "socks5://127.0.0.1:" + std::to_string(servers_.silent_port()), {}, {"-T", "300"});
  ASSERT_NE(silent.port, 0);
  auto timed_out = Curl({"-x", "socks5://127.0.0.1:" + std::to_string(silent.port), Origin("/bytes/10")});
  EXPECT_EQ(timed_out.exit_code, 97) << timed_out.error;
  EXPECT_TRUE(WaitForLog(*silent.process, "no answer within the time limit")) << silent.process->Stderr();
}

// Dante, unlike tinyproxy and microsocks, keeps a half-closed connection open; it runs without
// authentication here (its user/password method needs system accounts).
TEST_F(QudoPeerTest, HalfCloseTravelsAndManyConnectionsRunAtOnce) {
  uint16_t upstream_port = 0;
  auto dante = StartDante(upstream_port);
  ASSERT_TRUE(dante);
  auto qudo = StartQudo("socks5", "socks5://127.0.0.1:" + std::to_string(upstream_port), {});
  ASSERT_NE(qudo.port, 0);
  // Each client sends, half-closes, and still gets the far side's answer, which comes only after
  // the far side saw the end of the data.
  constexpr int kClients = 48;
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < kClients; ++i) {
    answers.push_back(std::async(std::launch::async, [&, i] {
      return HalfCloseExchange("socks5", qudo.port, servers_.count_port(), PatternBytes(100000 + i * 1000));
    }));
  }
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(answers[i].get(), "received " + std::to_string(100000 + i * 1000) + "\n") << "client " << i;
  }
}

// Sends raw bytes to qudo and returns all it answers until it closes.
std::string RawExchange(uint16_t port, const std::string& bytes) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return "connect failed";
  boost::asio::write(socket, boost::asio::buffer(bytes), ec);
  std::string answer;
  boost::asio::read(socket, boost::asio::dynamic_buffer(answer), ec);
  return answer;
}

TEST_F(QudoPeerTest, BadClientInputIsAnsweredNotForwarded) {
  // The upstream never answers: anything that reached it would show as a hang, not an answer.
  std::string upstream = "127.0.0.1:" + std::to_string(servers_.silent_port());
  auto http = StartQudo("http", "http://" + upstream, {});
  auto socks = StartQudo("socks5", "socks5://" + upstream, {});
  ASSERT_NE(http.port, 0);
  ASSERT_NE(socks.port, 0);

  std::string bad_request = RawExchange(http.port, "GET http://a/ HTTP/1.1\r\nContent-Length: x\r\n\r\n");
  EXPECT_EQ(bad_request.substr(0, 12), "HTTP/1.1 400") << bad_request;

  using Bytes = std::string;
  struct Case {
    Bytes sent;
    Bytes answer;
  };
  const std::vector<Case> cases = {
      // Only user/password offered: no acceptable method.
      {Bytes("\x05\x01\x02", 3), Bytes("\x05\xff", 2)},
      // BIND is not supported.
      {Bytes("\x05\x01\x00\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50", 13),
       Bytes("\x05\x00\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 12)},
      // Address type 2 does not exist.
      {Bytes("\x05\x01\x00\x05\x01\x00\x02\x00", 8),
       Bytes("\x05\x00\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00", 12)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RawExchange(socks.port, c.sent), c.answer);
  }
}

TEST_F(QudoPeerTest, SigtermDuringATransferExitsZero) {
  auto route = ThroughTinyproxy();
  ASSERT_TRUE(route.tinyproxy);
  ASSERT_NE(route.qudo.port, 0);
  auto& qudo = route.qudo;
  fs::path body = dir_ / "stream";
  ChildProcess curl({"/usr/bin/curl", "-sS", "--noproxy", "", "--max-time", "90", "-o", body.string(), "-x",
                     "http://127.0.0.1:" + std::to_string(qudo.port), Origin("/stream")});
  ASSERT_TRUE(servers_.WaitStreamed(4 * 1024 * 1024, 60s)) << "the transfer did not start";
  qudo.process->Signal(SIGTERM);
  EXPECT_EQ(qudo.process->Wait(60s), std::optional<int>(0));
  auto curl_status = curl.Wait(60s);
  EXPECT_TRUE(curl_status.has_value() && *curl_status != 0) << "curl should see the transfer cut";
}

TEST_F(QudoPeerTest, PortTakenOrNonLoopbackListenExitsNonZero) {
  boost::asio::io_context io;
  tcp::acceptor taken(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  std::string port = std::to_string(taken.local_endpoint().port());
  ChildProcess busy({kQudo, "-L", "http://127.0.0.1:" + port, "-F", "http://127.0.0.1:9"});
  auto status = busy.Wait(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(busy.Stderr().find("cannot listen on 127.0.0.1:" + port), std::string::npos) << busy.Stderr();

  ChildProcess open({kQudo, "-L", "http://0.0.0.0:" + port, "-F", "http://127.0.0.1:9"});
  status = open.Wait(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(open.Stderr().find("only a loopback address"), std::string::npos) << open.Stderr();
}

}  // namespace
}  // namespace ZorvWeb::qudo::testing
