// qudo between curl (or a raw client) and real upstream proxies from Debian: tinyproxy for http,
// microsocks for socks5, against servers of the test on loopback.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "qudo/socket_owner.h"
#include "support/refusing_port.h"
#include "test_servers.h"

namespace ZorvWeb::qudo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tcp = boost::asio::ip::tcp;

// Shared by the waits for a proxy's listener and for qudo's first output line. It is a ceiling,
// not a delay: both waits return as soon as the thing waited for is there.
constexpr auto kStartTimeout = 30s;
// The binary under test sits in a directory that the build passes in as a macro, so the tests run
// the qudo of their own build tree, not one found on the PATH.
const std::string kQudo = std::string(ZORV_APP_DIR) + "/qudo";

// Gives an empty string when the file cannot be opened, which happens when curl received no body
// and so saved none. Copying the stream buffer needs no file size up front, so this also works for
// the /proc files read by two tests, which report a size of zero.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream closes at the end of the function, so the text is flushed before a proxy or curl is
// started that reads the file.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A connection's log line is written once qudo has seen both ends close, a moment after the client
// is done; so wait for it (polling, with a generous limit as a safety net).
bool WaitForLog(ChildProcess& process, const std::string& text) {
  // The steady clock keeps the limit right when the system time is changed during a run. The text
  // is looked for in everything logged so far, so a line written before the call counts as well.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (process.Stderr().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The result of one finished curl run. An exit_code of -1 means that curl did not end within the
// wait, which Curl() has by then also recorded as a failure.
struct CurlResult {
  int exit_code = -1;
  std::string write_out;  // what -w printed
  std::string body;       // the saved response body
  std::string error;      // curl's stderr
};

// A handle to a running qudo that can be copied freely. A port of 0 means that it did not start,
// so tests check the port before they use it.
struct Qudo {
  ChildProcess* process = nullptr;  // owned by the fixture
  uint16_t port = 0;
};

class QudoPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qudo-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_NE(servers_.http_port(), 0);
  }
  void TearDown() override {
    // Every qudo of the test must end cleanly on SIGTERM, with no sanitizer report in its log.
    for (auto& qudo : qudos_) {
      qudo->Signal(SIGTERM);
      // A test may have stopped its qudo already, as the SIGTERM test does. That process is then
      // signalled and waited for a second time, and the exit status must still come back as 0.
      EXPECT_EQ(qudo->Wait(60s), std::optional<int>(0)) << qudo->Stderr();
      std::string log = qudo->Stderr();
      // Both words are needed: address, leak and thread sanitizers name themselves in their
      // reports, while the undefined behaviour sanitizer prints "runtime error" and may leave its
      // own name out.
      EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
      EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
    }
    // The processes go before the directory is removed. Removal errors are ignored because
    // leftover scratch files say nothing about qudo.
    qudos_.clear();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Whether the peer `program` is installed; a failure saying `missing` when it is not.
  static bool Installed(const char* program, const char* missing) {
    if (fs::exists(program)) return true;
    ADD_FAILURE() << missing;
    return false;
  }
  // `argv` started, once it listens on `port` of the loopback address.
  static std::unique_ptr<ChildProcess> StartListening(std::vector<std::string> argv, uint16_t port,
                                                      bool ipv6 = false) {
    auto process = std::make_unique<ChildProcess>(std::move(argv));
    EXPECT_TRUE(WaitForListener(port, kStartTimeout, ipv6)) << process->Stderr();
    return process;
  }

  // tinyproxy on a free loopback port, in the foreground; Basic authentication with one user unless
  // `user` is empty.
  std::unique_ptr<ChildProcess> StartTinyproxy(const std::string& user, const std::string& pass,
                                               uint16_t& port, bool ipv6 = false) {
    if (!Installed("/usr/bin/tinyproxy", "tinyproxy is not installed (tools/setup installs it)")) return nullptr;
    port = FreeLoopbackPort(ipv6);
    fs::path config = dir_ / ("tinyproxy-" + std::to_string(port) + ".conf");
    std::string text = "Port " + std::to_string(port) + "\nListen " + (ipv6 ? "::1" : "127.0.0.1") +
                       "\nTimeout 60\nMaxClients 200\nLogLevel Warning\n";
    if (!user.empty()) text += "BasicAuth " + user + " " + pass + "\n";
    WriteFile(config, text);
    return StartListening({"/usr/bin/tinyproxy", "-d", "-c", config.string()}, port, ipv6);
  }

  std::unique_ptr<ChildProcess> StartMicrosocks(const std::string& user, const std::string& pass,
                                                uint16_t& port, bool ipv6 = false) {
    if (!Installed("/usr/bin/microsocks", "microsocks is not installed (tools/setup installs it)")) return nullptr;
    port = FreeLoopbackPort(ipv6);
    return StartListening({"/usr/bin/microsocks", "-i", ipv6 ? "::1" : "127.0.0.1", "-p", std::to_string(port), "-u",
                           user, "-P", pass},
                          port, ipv6);
  }

  std::unique_ptr<ChildProcess> StartDante(uint16_t& port) {
    if (!Installed("/usr/sbin/danted", "danted is not installed (tools/setup installs dante-server)")) return nullptr;
    port = FreeLoopbackPort();
    fs::path config = dir_ / "danted.conf";
    WriteFile(config, "logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                          "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                          "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                          "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n");
    return StartListening({"/usr/sbin/danted", "-f", config.string(), "-N", "1"}, port);
  }

  // qudo on a port it picks itself; it prints where it listens.
  // `prefix` runs before qudo (a program that execs it, such as prlimit).
  Qudo StartQudo(const std::string& scheme, const std::string& upstream,
                 std::map<std::string, std::optional<std::string>> env, std::vector<std::string> extra = {},
                 std::vector<std::string> prefix = {}) {
    // emplace does nothing when the key exists, so credentials given by the test stay, and a
    // missing one is entered explicitly as having no value. That keeps QUDO_USER or QUDO_PASS of
    // the developer's shell from deciding the outcome.
    env.emplace("QUDO_USER", std::nullopt);
    env.emplace("QUDO_PASS", std::nullopt);
    // Assigned rather than emplaced, so it holds whatever the test passed. Several tests wait for
    // log lines, which need this level.
    env["ZORV_LOG"] = "qudo:info";
    std::vector<std::string> argv = prefix;
    for (const auto& arg :
         {kQudo, std::string("-L"), scheme + "://127.0.0.1:0", std::string("-F"), upstream}) {
      argv.push_back(arg);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    Qudo qudo;
    // Stored before the first line is read, so that a qudo which never reports its port is still
    // stopped by TearDown. The raw pointer handed out stays valid when the vector grows, since
    // only the owning pointers move.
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

  // qudo for `scheme` clients in front of `upstream`, which listens on `upstream_port`; qudo
  // logs in there as `user` / `pass`.
  struct UpstreamRoute {
    std::unique_ptr<ChildProcess> upstream;
    Qudo qudo;
    std::string proxy;  // where clients point at qudo
  };
  UpstreamRoute Through(std::unique_ptr<ChildProcess> upstream, uint16_t upstream_port, const std::string& scheme,
                        const std::string& user, const std::string& pass) {
    UpstreamRoute route;
    route.upstream = std::move(upstream);
    if (!route.upstream) return route;
    route.qudo = StartQudo(scheme, scheme + "://127.0.0.1:" + std::to_string(upstream_port),
                           {{"QUDO_USER", user}, {"QUDO_PASS", pass}});
    route.proxy = scheme + "://127.0.0.1:" + std::to_string(route.qudo.port);
    return route;
  }
  // qudo in front of tinyproxy, which asks for alice / s3cret; qudo sends `pass`.
  UpstreamRoute ThroughTinyproxy(const std::string& pass = "s3cret") {
    uint16_t upstream_port = 0;
    auto tinyproxy = StartTinyproxy("alice", "s3cret", upstream_port);
    return Through(std::move(tinyproxy), upstream_port, "http", "alice", pass);
  }
  // qudo in front of microsocks, which asks for bob / `upstream_pass`; qudo sends `pass`.
  UpstreamRoute ThroughMicrosocks(const std::string& upstream_pass, const std::string& pass) {
    uint16_t upstream_port = 0;
    auto microsocks = StartMicrosocks("bob", upstream_pass, upstream_port);
    return Through(std::move(microsocks), upstream_port, "socks5", "bob", pass);
  }

  // Runs curl to its end and collects everything it left behind. The caller's arguments come after
  // the fixed ones, and curl pairs each -o with a URL in order, so the body file here belongs to
  // the first URL. A second URL needs an -o of its own in args.
  CurlResult Curl(std::vector<std::string> args) {
    // A fresh name for each run keeps a body saved earlier from being taken for the result of a
    // run that received nothing.
    fs::path body = dir_ / ("curl-body-" + std::to_string(curl_count_++));
    // The write-out format prints two codes: that of the final response and that of the answer to
    // CONNECT. A tunnel that works gives "200 200"; one refused with 401 gives "000 401", as no
    // final response came. Tests without a tunnel compare the first three characters.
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
    // Longer than curl's own limit of 90 seconds, so a stuck transfer normally ends with curl's
    // timeout code 28 and an error text, not with this wait running out.
    auto status = curl.Wait(120s);
    EXPECT_TRUE(status.has_value()) << "curl did not end";
    result.exit_code = status.value_or(-1);
    result.write_out = curl.Stdout();
    result.error = curl.Stderr();
    result.body = ReadFile(body);
    return result;
  }

  // An absolute URL on the test's IPv4 web server. Raw clients put it into the request line as it
  // is, because a request to an HTTP proxy names the whole URL.
  std::string Origin(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(servers_.http_port()) + path;
  }

  // Constructed with the fixture, before SetUp runs, and destroyed after TearDown, so the servers
  // outlive every qudo that connects to them. What they record adds up over a whole test, also
  // across several qudos.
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
  // Version 5 with one method on offer, 0 for no authentication. The server must choose that same
  // 0; a 255 here would mean that it accepts none.
  std::vector<uint8_t> greeting{5, 1, 0};
  boost::asio::write(socket, boost::asio::buffer(greeting), ec);
  std::array<uint8_t, 2> choice{};
  boost::asio::read(socket, boost::asio::buffer(choice), ec);
  if (ec || choice[1] != 0) return "greeting refused";
  // A CONNECT request (command 1) for an IPv4 address (type 1). The port goes high byte first:
  // 8080 is 0x1f90 and is sent as 31, 144.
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
  // Ten bytes is the length of a reply with an IPv4 address: four of header, four of address, two
  // of port. The second byte is the result, 0 for success. A reply with another address type would
  // have another length and leave bytes over for the answer.
  std::array<uint8_t, 10> reply{};
  boost::asio::read(socket, boost::asio::buffer(reply), ec);
  if (ec || reply[1] != 0) return "request refused";
  boost::asio::write(socket, boost::asio::buffer(payload), ec);
  // Closes just the sending direction. The far side sees the end of the data while its answer can
  // still come back over the same connection.
  socket.shutdown(tcp::socket::shutdown_send, ec);
  std::string answer;
  // Reads until the far side closes, so ec normally ends as end-of-file and is not checked. If the
  // connection breaks, the part received so far is returned and the caller's comparison fails.
  boost::asio::read(socket, boost::asio::dynamic_buffer(answer), ec);
  return answer;
}

TEST_F(QudoPeerTest, HttpCarriesLargeBodiesBothWaysThroughTinyproxy) {
  auto route = ThroughTinyproxy();
  ASSERT_TRUE(route.upstream);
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

// Requests of a kept-alive connection, written back to back, reach an upstream that passes them on
// as they come (the test origin), each body intact and the next request after it untouched.
TEST_F(QudoPeerTest, PipelinedRequestsKeepTheirBodiesAndBoundaries) {
  // The origin stands in as the upstream proxy. That works because the requests carry absolute
  // URLs and this server takes them.
  auto qudo = StartQudo("http", "http://127.0.0.1:" + std::to_string(servers_.http_port()), {});
  ASSERT_NE(qudo.port, 0);
  const std::string big = PatternBytes(3 * 1024 * 1024 + 7);  // many relay buffers
  // Content-Length is computed from the body, so the next request starts exactly where this body
  // ends. One byte too many or too few in the relay would make the following request line
  // unreadable.
  auto post = [&](const std::string& body) {
    return "POST " + Origin("/echo") + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // Two chunks of 5 and 6 bytes and the closing zero chunk, which together decode to the 11 bytes
  // "hello world". The leading space belongs to the second chunk.
  std::string chunked = "POST " + Origin("/echo") +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" + "5\r\nhello\r\n" +
                        "6\r\n world\r\n0\r\n\r\n";
  const std::string get = "GET " + Origin("/bytes/10") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Case {
    std::string name;
    std::string bytes;
    size_t piece;  // written this many bytes at a time
    std::vector<std::string> answers;
  };
  // With pieces of 1048576 bytes the first case takes four writes. Three of them hold 3145728
  // bytes, and as the body alone has 3145735, the fourth carries the end of the body and the GET
  // behind it, which is the boundary under test.
  const std::vector<Case> cases = {
      {"a large body, then a request in the same write", post(big) + get, 1 << 20, {big, PatternBytes(10)}},
      {"small bodies and a chunked one, back to back", post("ab") + chunked + post("") + get, 1 << 20,
       {"ab", "hello world", "", PatternBytes(10)}},
      {"heads and body one byte at a time", post("one byte") + get, 1, {"one byte", PatternBytes(10)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boost::asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), qudo.port), ec);
    ASSERT_FALSE(ec) << ec.message();
    // Without this the kernel may hold small writes back and join them, and the case that sends
    // one byte at a time would reach qudo in larger pieces.
    socket.set_option(tcp::no_delay(true));
    timeval limit{60, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Written from a thread of its own: qudo may answer before the last byte is sent.
    std::thread writer([&] {
      boost::system::error_code write_ec;
      // The min keeps the last piece inside the string: 10 bytes in pieces of 4 go out as 4, 4 and
      // 2. A failed write ends the loop, and the reading side then reports the problem.
      for (size_t at = 0; at < c.bytes.size() && !write_ec; at += c.piece) {
        boost::asio::write(socket, boost::asio::buffer(c.bytes.data() + at, std::min(c.piece, c.bytes.size() - at)),
                           write_ec);
      }
    });
    // One buffer for the whole connection. A read may already take in the start of the next
    // response, and those bytes stay here for the next parser; a new buffer for each response
    // would lose them. The parser, in contrast, handles a single message and is made anew.
    boost::beast::flat_buffer buffer;
    for (const auto& expected : c.answers) {
      boost::beast::http::response_parser<boost::beast::http::string_body> parser;
      parser.body_limit(64u * 1024 * 1024);
      boost::beast::http::read(socket, buffer, parser, ec);
      ASSERT_FALSE(ec) << ec.message() << qudo.process->Stderr();
      EXPECT_EQ(parser.get().result_int(), 200u);
      EXPECT_TRUE(parser.get().body() == expected)
          << parser.get().body().size() << " bytes, expected " << expected.size();
    }
    writer.join();
  }
}

TEST_F(QudoPeerTest, HttpConnectTunnelThroughTinyproxy) {
  auto route = ThroughTinyproxy();
  ASSERT_TRUE(route.upstream);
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
  ASSERT_TRUE(route.upstream);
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
  const ZorvWeb::testing::RefusingLoopbackPort nothing;
  ASSERT_NE(nothing.Port(), 0);
  auto dead = StartQudo("http", "http://127.0.0.1:" + std::to_string(nothing.Port()), {});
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
  // Both URLs are given to a single curl so that it can reuse its connection to qudo. The second
  // -o saves the second body, since Curl() names a file for the first one.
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
    // The kernel keeps the arguments in this file with a NUL byte after each. The host part must
    // still be there, which shows that the argument was blanked in part and not lost altogether.
    std::string cmdline = ReadFile("/proc/" + std::to_string(process->Pid()) + "/cmdline");
    EXPECT_NE(cmdline.find("@" + upstream), std::string::npos) << cmdline;
    // The address argument alone: the program's own path may hold these letters.
    auto flag = cmdline.find(std::string("-F\0", 3));
    ASSERT_NE(flag, std::string::npos) << cmdline;
    std::string address = cmdline.substr(flag + 3);
    EXPECT_EQ(address.find("ss"), std::string::npos) << cmdline;
    EXPECT_EQ(address.find("er"), std::string::npos) << cmdline;
  }
  // base64("us@er:p@ss:w:rd"), each run of qudo first without, until the upstream asks.
  const std::string ours = "Basic dXNAZXI6cEBzczp3OnJk";
  // Seven requests: the first qudo makes three, the attempt without a login, its repeat and the
  // second URL. The encoded and the raw run add two each, attempt and repeat. All logins are
  // equal, so the three ways to pass the credentials agree.
  std::vector<std::string> expected{"", ours, ours, "", ours, "", ours};
  EXPECT_EQ(servers_.RecordedAuthorizations(), expected);
}

TEST_F(QudoPeerTest, Socks5CarriesIpv4DomainAndIpv6ThroughMicrosocks) {
  auto route = ThroughMicrosocks("p@ss:word", "p@ss:word");
  ASSERT_TRUE(route.upstream);
  ASSERT_NE(route.qudo.port, 0);
  auto& qudo = route.qudo;
  const std::string& proxy = route.proxy;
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
  auto route = ThroughMicrosocks("right", "wrong");
  ASSERT_TRUE(route.upstream);
  ASSERT_NE(route.qudo.port, 0);
  auto refused = Curl({"-x", route.proxy, Origin("/bytes/10")});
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
    // The async policy gives each client a thread at once. The default policy may put the work off
    // until get(), and the clients would then run one after another. The index is captured by
    // value because the loop goes on changing it.
    answers.push_back(std::async(std::launch::async, [&, i] {
      return HalfCloseExchange("socks5", qudo.port, servers_.count_port(), PatternBytes(100000 + i * 1000));
    }));
  }
  for (int i = 0; i < kClients; ++i) {
    // Each client sends a different amount, from 100000 bytes for client 0 to 147000 for client
    // 47, so data that strayed into another connection would change the counts.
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

  // The length is not a number, so the end of the body cannot be known and the request has to be
  // refused by qudo itself. The 12 characters compared are the version, a space and the status
  // code.
  std::string bad_request = RawExchange(http.port, "GET http://a/ HTTP/1.1\r\nContent-Length: x\r\n\r\n");
  EXPECT_EQ(bad_request.substr(0, 12), "HTTP/1.1 400") << bad_request;

  using Bytes = std::string;
  struct Case {
    Bytes sent;
    Bytes answer;
  };
  // Lengths are spelled out because these messages contain NUL bytes. In the last two cases
  // greeting and request go out together, so the answer is the 2-byte method choice followed by a
  // 10-byte reply: code 7 for the command, code 8 for the address type, both with an all-zero
  // address. Comparing the whole answer also shows that nothing follows it.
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
  ASSERT_TRUE(route.upstream);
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
  // Binding to port 0 lets the system pick a free port, and the acceptor keeps it occupied for the
  // whole test.
  tcp::acceptor taken(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  std::string port = std::to_string(taken.local_endpoint().port());
  ChildProcess busy({kQudo, "-L", "http://127.0.0.1:" + port, "-F", "http://127.0.0.1:9"});
  auto status = busy.Wait(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(busy.Stderr().find("cannot listen on 127.0.0.1:" + port), std::string::npos) << busy.Stderr();

  // The port is still taken here, so a non-zero exit alone would not tell the two reasons apart.
  // The message shows that qudo turned the address down and did not merely fail to bind.
  ChildProcess open({kQudo, "-L", "http://0.0.0.0:" + port, "-F", "http://127.0.0.1:9"});
  status = open.Wait(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(open.Stderr().find("only a loopback address"), std::string::npos) << open.Stderr();
}

// A raw client of qudo: what it was sent back, and whether qudo closed the connection. The
// receive limit is only a safety net so that a broken qudo fails the test instead of hanging it.
struct RawAnswer {
  std::string bytes;
  bool closed = false;
};

// Unlike RawExchange it separates connecting, sending and reading, so a test can hold a connection
// open with half a request on it. The constructor does not throw on failure; tests check
// connected().
class RawClient {
 public:
  explicit RawClient(uint16_t port) : socket_(io_) {
    boost::system::error_code ec;
    socket_.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
    connected_ = !ec;
    timeval limit{60, 0};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  bool connected() const { return connected_; }
  void Send(const std::string& bytes) {
    boost::system::error_code ec;
    // Errors are dropped on purpose: qudo may refuse and close while a large request is still
    // being written. What counts is what ReadUntilClosed then finds.
    boost::asio::write(socket_, boost::asio::buffer(bytes), ec);
  }
  RawAnswer ReadUntilClosed() {
    RawAnswer answer;
    char chunk[65536];
    for (;;) {
      // Called on the bare descriptor so that the receive limit set in the constructor takes
      // effect: when it passes, recv returns -1 with EAGAIN, and closed comes out false.
      ssize_t n = recv(socket_.native_handle(), chunk, sizeof chunk, 0);
      if (n > 0) {
        answer.bytes.append(chunk, static_cast<size_t>(n));
        continue;
      }
      // A reset counts as closed too. The kernel sends one instead of an orderly end when a socket
      // is closed with received data still unread, which is likely when qudo refuses a request
      // halfway.
      answer.closed = n == 0 || errno == ECONNRESET;
      return answer;
    }
  }

 private:
  // Declared before the socket because the socket is constructed from it and must be destroyed
  // first.
  boost::asio::io_context io_;
  tcp::socket socket_;
  bool connected_ = false;
};

// The search goes on one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa". For the log lines and line ends counted here this makes no difference.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Like WaitForLog, for a line that should appear `count` times.
bool WaitForLogCount(ChildProcess& process, const std::string& text, size_t count) {
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (Count(process.Stderr(), text) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  // The loop ends when there are enough lines; this last comparison fails if there are too many.
  // One event logged twice is therefore caught, provided both lines are there by now.
  return Count(process.Stderr(), text) == count;
}

TEST_F(QudoPeerTest, OversizedTrailerEndsOnlyItsConnection) {
  // The upstream never answers, so qudo closing the connection is its refusal of the request.
  auto qudo = StartQudo("http", "http://127.0.0.1:" + std::to_string(servers_.silent_port()), {});
  ASSERT_NE(qudo.port, 0);
  // Stops right after the zero chunk, so what follows is the trailer. Each case adds its fields,
  // and the final empty line is appended when sending, which makes the request complete apart from
  // its size.
  const std::string head =
      "POST " + Origin("/echo") +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n";
  struct Case {
    std::string name;
    std::string trailer;
  };
  const std::vector<Case> cases = {
      // One field too long for the parser's own field storage.
      {"one field of 65534 bytes", "X-Big: " + std::string(65534, 'a') + "\r\n"},
      // Each field fits, together they pass the head limit.
      {"two fields of 40000 bytes",
       "X-One: " + std::string(40000, 'a') + "\r\nX-Two: " + std::string(40000, 'b') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(qudo.port);
    ASSERT_TRUE(client.connected());
    client.Send(head + c.trailer + "\r\n");
    auto answer = client.ReadUntilClosed();
    EXPECT_TRUE(answer.closed) << "qudo kept a connection whose trailer is too large";
  }
  // Every case must have left exactly one such line, two in all. Without this check a connection
  // closed for some other reason would pass as well.
  EXPECT_TRUE(
      WaitForLogCount(*qudo.process, "request broken off (request head or trailer too large)", cases.size()))
      << qudo.process->Stderr();
  // Still serving: a malformed request gets its answer.
  std::string still = RawExchange(qudo.port, "GET http://a/ HTTP/1.1\r\nContent-Length: x\r\n\r\n");
  EXPECT_EQ(still.substr(0, 12), "HTTP/1.1 400") << still;
}

TEST_F(QudoPeerTest, ClientsThatOweARequestHeadAreClosed) {
  std::string upstream = "127.0.0.1:" + std::to_string(servers_.silent_port());
  // The short -C sets how long a client may owe its request, far below the 60 seconds that
  // RawClient waits. Each protocol needs its own qudo, and with it its own log.
  auto http = StartQudo("http", "http://" + upstream, {}, {"-C", "200"});
  auto socks = StartQudo("socks5", "socks5://" + upstream, {}, {"-C", "200"});
  ASSERT_NE(http.port, 0);
  ASSERT_NE(socks.port, 0);
  struct Case {
    std::string name;
    uint16_t port;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"http, nothing sent", http.port, ""},
      {"http, half a head", http.port, "GET http://127.0.0.1:1/ HTTP/1.1\r\nHost: 127.0.0.1"},
      // The first request goes on to the upstream; the second never completes.
      {"http, half a second head", http.port,
       "GET http://127.0.0.1:1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET http://127.0.0.1:1/ HTTP/1.1\r\nHo"},
      {"socks5, half a greeting", socks.port, std::string("\x05", 1)},
      {"socks5, greeting but no request", socks.port, std::string("\x05\x01\x00", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(c.port);
    ASSERT_TRUE(client.connected());
    if (!c.sent.empty()) client.Send(c.sent);
    auto answer = client.ReadUntilClosed();
    // The last SOCKS5 case sent a full greeting and so gets the choice of no authentication, 05
    // 00. The other cases must get no bytes at all.
    EXPECT_TRUE(answer.closed) << "still open";
    // Nothing was forwarded: a SOCKS5 client hears at most the method choice.
    EXPECT_TRUE(answer.bytes.empty() || answer.bytes == std::string("\x05\x00", 2)) << answer.bytes;
  }
  // Three of the five cases go to this qudo, and each must be logged once, including the one whose
  // first request was complete.
  EXPECT_TRUE(WaitForLogCount(*http.process, "client sent no complete request head in time", 3))
      << http.process->Stderr();
}

// Meant for the plain build: a sanitizer runtime needs descriptors of its own (GCC's UBSan opens a
// pipe to check a vtable), so under this limit it reports errors that are not qudo's.
TEST_F(QudoPeerTest, HalfSentClientsDoNotStarveANewOne) {
  ASSERT_TRUE(fs::exists("/usr/bin/prlimit")) << "prlimit (util-linux) is missing";
  // A descriptor limit qudo cannot raise, far below the clients that come, and a client timeout
  // far beyond the test, so only making room can let the new client in.
  auto qudo = StartQudo("http", "http://127.0.0.1:" + std::to_string(servers_.recording_proxy_port()),
                        {{"QUDO_USER", "u"}, {"QUDO_PASS", "p"}}, {"-C", "3600000"},
                        {"/usr/bin/prlimit", "--nofile=32:32"});
  ASSERT_NE(qudo.port, 0);
  // Kept until the end of the test, since destroying a client would close its connection and free
  // a descriptor in qudo without qudo doing anything. Held by pointer because a RawClient cannot
  // be moved.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<RawClient>(qudo.port));
    // The kernel completes a connection while it waits in the listen queue, so this holds even for
    // clients that qudo has not accepted yet.
    ASSERT_TRUE(idle.back()->connected()) << i;
    // The request line without the empty line that ends a head, so each of these clients stays in
    // the state of owing the rest.
    idle.back()->Send("GET http://127.0.0.1:1/ HTTP/1.1\r\n");
  }
  RawClient client(qudo.port);
  ASSERT_TRUE(client.connected());
  // Connection: close makes the answer end with a closed connection, which ReadUntilClosed waits
  // for. The upstream asks for a login first, so the 200 also shows that qudo had descriptors left
  // for repeating the request.
  client.Send("GET " + Origin("/x") + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  auto answer = client.ReadUntilClosed();
  EXPECT_EQ(answer.bytes.substr(0, 12), "HTTP/1.1 200") << answer.bytes << qudo.process->Stderr();
  EXPECT_NE(answer.bytes.find("recorded"), std::string::npos) << answer.bytes;
  EXPECT_NE(qudo.process->Stderr().find("closed to make room for a new client"), std::string::npos)
      << qudo.process->Stderr();
}

TEST_F(QudoPeerTest, DescriptorSoftLimitIsRaisedToTheHardLimit) {
  ASSERT_TRUE(fs::exists("/usr/bin/prlimit")) << "prlimit (util-linux) is missing";
  // Starts qudo with a soft limit of 64 and a hard one of 2048. prlimit replaces itself with qudo,
  // so the process id used below belongs to qudo.
  auto qudo = StartQudo("http", "http://127.0.0.1:9", {}, {}, {"/usr/bin/prlimit", "--nofile=64:2048"});
  ASSERT_NE(qudo.port, 0);
  std::string limits = ReadFile("/proc/" + std::to_string(qudo.process->Pid()) + "/limits");
  // The line has the label, the soft limit, the hard limit and the unit, separated by runs of
  // spaces. The label holds spaces itself, so it is cut off by its length before the rest is split
  // into words.
  auto line = limits.substr(limits.find("Max open files"));
  line = line.substr(0, line.find('\n'));
  std::istringstream words(line.substr(std::string("Max open files").size()));
  std::string soft, hard;
  words >> soft >> hard;
  EXPECT_EQ(soft, "2048") << line;
  EXPECT_EQ(hard, "2048") << line;
}

TEST_F(QudoPeerTest, CredentialsGoOnlyToAnUpstreamThatAsks) {
  // tinyproxy without a login passes Proxy-Authorization on to the site, as the direct request
  // below shows; through qudo, neither ours nor the client's may get there.
  uint16_t open_port = 0;
  auto open_proxy = StartTinyproxy("", "", open_port);
  ASSERT_TRUE(open_proxy);
  auto direct = Curl({"-x", "http://127.0.0.1:" + std::to_string(open_port), "--proxy-user", "direct:check",
                      Origin("/bytes/10")});
  ASSERT_EQ(direct.write_out.substr(0, 3), "200") << direct.error;
  // This is the control for the checks below: it shows that a header which reaches this proxy also
  // reaches the site. Without it, finding no credentials at the site would prove nothing about
  // qudo.
  ASSERT_EQ(servers_.OriginAuthorizations().size(), 1u) << "tinyproxy no longer passes the header on";

  auto qudo = StartQudo("http", "http://127.0.0.1:" + std::to_string(open_port),
                        {{"QUDO_USER", "alice"}, {"QUDO_PASS", "s3cret"}});
  ASSERT_NE(qudo.port, 0);
  std::string proxy = "http://127.0.0.1:" + std::to_string(qudo.port);
  auto get = Curl({"-x", proxy, Origin("/bytes/10")});
  EXPECT_EQ(get.write_out.substr(0, 3), "200") << get.error;
  auto post = Curl({"-x", proxy, "--proxy-user", "client:own", "--data-binary", "body", Origin("/echo")});
  EXPECT_EQ(post.body, "body") << post.error;
  // The count still stands at the one entry from the direct request, so neither request through
  // qudo added another.
  EXPECT_EQ(servers_.OriginAuthorizations().size(), 1u) << "credentials reached the site";
  EXPECT_EQ(qudo.process->Stderr().find("asks for a login"), std::string::npos);

  // An upstream that asks (407): a request without a body is repeated with our login, and the
  // client never sees the refusal; the client's own credentials are not what goes up first.
  const std::string ours = "Basic YWxpY2U6czNjcmV0";  // alice:s3cret
  std::string recording = "http://127.0.0.1:" + std::to_string(servers_.recording_proxy_port());
  auto asked = StartQudo("http", recording, {{"QUDO_USER", "alice"}, {"QUDO_PASS", "s3cret"}});
  ASSERT_NE(asked.port, 0);
  auto first = Curl(
      {"-x", "http://127.0.0.1:" + std::to_string(asked.port), "--proxy-user", "client:own", Origin("/x")});
  EXPECT_EQ(first.write_out.substr(0, 3), "200") << first.error;
  // The parentheses keep the preprocessor from splitting the macro argument at the comma. The list
  // holds the attempt without a login and its repeat; client:own, which curl sent, does not
  // appear.
  EXPECT_EQ(servers_.RecordedAuthorizations(), (std::vector<std::string>{"", ours}));
  // Remembered for the run: the next request carries it at once.
  auto second = Curl({"-x", "http://127.0.0.1:" + std::to_string(asked.port), Origin("/y")});
  EXPECT_EQ(second.body, "recorded") << second.error;
  EXPECT_EQ(servers_.RecordedAuthorizations(), (std::vector<std::string>{"", ours, ours}));

  // A request with a body cannot be sent twice: its 407 reaches the client, and the retry works.
  auto fresh = StartQudo("http", recording, {{"QUDO_USER", "alice"}, {"QUDO_PASS", "s3cret"}});
  ASSERT_NE(fresh.port, 0);
  std::string fresh_proxy = "http://127.0.0.1:" + std::to_string(fresh.port);
  auto refused = Curl({"-x", fresh_proxy, "--data-binary", "body", Origin("/echo")});
  EXPECT_EQ(refused.write_out.substr(0, 3), "407") << refused.error;
  auto retried = Curl({"-x", fresh_proxy, "--data-binary", "body", Origin("/echo")});
  EXPECT_EQ(retried.body, "recorded") << retried.error;
  // The first three entries come from the earlier qudo. The last two are the refused POST and
  // curl's second run, which carries the login at once because this qudo had learned from the
  // first 407.
  EXPECT_EQ(servers_.RecordedAuthorizations(), (std::vector<std::string>{"", ours, ours, "", ours}));
}

TEST_F(QudoPeerTest, Ipv6UpstreamsOfBothKinds) {
  uint16_t http_port = 0;
  auto tinyproxy = StartTinyproxy("", "", http_port, true);
  ASSERT_TRUE(tinyproxy);
  // The brackets separate the colons of the address from the one before the port. Clients still
  // reach qudo over IPv4, so the two sides of the relay use different address families.
  auto http = StartQudo("http", "http://[::1]:" + std::to_string(http_port), {});
  ASSERT_NE(http.port, 0);
  auto plain = Curl({"-x", "http://127.0.0.1:" + std::to_string(http.port), Origin("/bytes/1000")});
  EXPECT_EQ(plain.write_out.substr(0, 3), "200") << plain.error << http.process->Stderr();
  EXPECT_TRUE(plain.body == PatternBytes(1000));

  uint16_t socks_port = 0;
  auto microsocks = StartMicrosocks("bob", "pw", socks_port, true);
  ASSERT_TRUE(microsocks);
  auto socks = StartQudo("socks5", "socks5://[::1]:" + std::to_string(socks_port),
                         {{"QUDO_USER", "bob"}, {"QUDO_PASS", "pw"}});
  ASSERT_NE(socks.port, 0);
  auto tunnel = Curl({"-x", "socks5://127.0.0.1:" + std::to_string(socks.port), Origin("/bytes/1000")});
  EXPECT_EQ(tunnel.exit_code, 0) << tunnel.error << socks.process->Stderr();
  EXPECT_TRUE(tunnel.body == PatternBytes(1000));
}

TEST_F(QudoPeerTest, UnusableStartsSayWhyOnOneLine) {
  // One more than the 255 that fit, since SOCKS5 sends the length of a name or password in a
  // single byte. It doubles as a marker: if it turns up in the error text, qudo has echoed a
  // credential.
  const std::string long_name(256, 'x');
  struct Case {
    std::string scheme;
    std::map<std::string, std::optional<std::string>> env;
    std::string message;
    int status;
  };
  // A colon is refused for http because Basic authentication joins name and password with one, and
  // a:b with p would be read as user a with password b:p. SOCKS5 sends separate lengths, so there
  // the colon is allowed and the length is what is checked.
  const std::vector<Case> cases = {
      {"http", {{"QUDO_USER", "a:b"}, {"QUDO_PASS", "p"}}, "must not contain \":\"", 3},
      {"socks5", {{"QUDO_USER", ""}, {"QUDO_PASS", "p"}}, "user name must be 1 to 255", 3},
      {"socks5", {{"QUDO_USER", long_name}, {"QUDO_PASS", "p"}}, "user name must be 1 to 255", 3},
      {"socks5", {{"QUDO_USER", "u"}, {"QUDO_PASS", long_name}}, "password must be 1 to 255", 3},
      {"socks5", {{"QUDO_USER", "u"}, {"QUDO_PASS", ""}}, "password must be 1 to 255", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto env = c.env;
    env.emplace("QUDO_PASS", std::nullopt);
    ChildProcess process({kQudo, "-L", c.scheme + "://127.0.0.1:0", "-F", c.scheme + "://127.0.0.1:9"}, env);
    EXPECT_EQ(process.Wait(30s), std::optional<int>(c.status));
    std::string error = process.Stderr();
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(Count(error, "\n"), 1u) << error;
    EXPECT_EQ(error.find(long_name), std::string::npos) << "the refused value was echoed";
  }
  // A mistake on the command line exits with 2, unlike the unusable credentials above, which exit
  // with 3. A caller can tell the two apart by the status.
  ChildProcess bad({kQudo, "-L", "http://127.0.0.1:0"});
  EXPECT_EQ(bad.Wait(30s), std::optional<int>(2));
  EXPECT_EQ(Count(bad.Stderr(), "\n"), 1u) << bad.Stderr();
  EXPECT_NE(bad.Stderr().find("missing -F"), std::string::npos) << bad.Stderr();
}

TEST(SocketTablesTest, FindsTheOwnerOfARealLoopbackConnection) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    boost::asio::io_context io;
    boost::system::error_code ec;
    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::make_address(host), 0));
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint(), ec);
    ASSERT_FALSE(ec) << ec.message();
    // A single thread is enough: the connection was completed by the kernel when the client
    // connected and is only picked up here. Both sockets stay open, so both ends are in the
    // system's tables during the lookups.
    tcp::socket served = acceptor.accept();
    SocketTables tables;
    // Asked from the accepted side, the owner of the other end is wanted. This process made both
    // ends, so its effective user is the right answer in either direction.
    EXPECT_EQ(tables.PeerOwner(served.local_endpoint(), served.remote_endpoint()),
              std::optional<uid_t>(geteuid()));
    // The same tables serve a second lookup.
    EXPECT_EQ(tables.PeerOwner(client.local_endpoint(), client.remote_endpoint()),
              std::optional<uid_t>(geteuid()));
    // No socket has this far end.
    tcp::endpoint nobody(served.remote_endpoint().address(), acceptor.local_endpoint().port());
    EXPECT_EQ(tables.PeerOwner(served.local_endpoint(), nobody), std::nullopt);
  }
}

// A connection from another account is refused. Making one needs root (to take another uid).
TEST_F(QudoPeerTest, ConnectionsOfOtherUsersAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto qudo = StartQudo("http", "http://127.0.0.1:" + std::to_string(servers_.recording_proxy_port()), {});
  ASSERT_NE(qudo.port, 0);
  // Built before the fork because creating strings allocates memory, which the child of a threaded
  // process must not do.
  std::string request = "GET " + Origin("/x") + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only calls that are safe after fork in a threaded process.
    close(pipe_fds[0]);
    // The group changes first, since a process that has given up root may no longer change it.
    // Each failing step of the child has its own exit code, which the parent prints with the
    // status.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(qudo.port);
    // The child acts as a minimal client under the other user id and copies whatever it receives
    // into the pipe, so the parent can judge the answer.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
    if (write(fd, request.data(), request.size()) < 0) _exit(4);
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) {
      if (write(pipe_fds[1], chunk, static_cast<size_t>(n)) < 0) _exit(5);
    }
    // _exit skips the exit handlers and destructors copied from the parent, which would otherwise
    // run a second time in the child.
    _exit(0);
  }
  // The parent must drop its copy of the writing end. The read loop below ends when no writer is
  // left, so with this copy open it would wait forever.
  close(pipe_fds[1]);
  std::string answer;
  char chunk[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0) answer.append(chunk, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  // Waited for after the pipe has been drained: a child with more output than the pipe holds would
  // block in write and never exit.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(answer, "") << "another user was served";
  EXPECT_TRUE(WaitForLog(*qudo.process, "it belongs to user id 65534")) << qudo.process->Stderr();
  EXPECT_TRUE(servers_.RecordedAuthorizations().empty()) << "the request reached the upstream";
  // Our own user is still served.
  auto ours = Curl({"-x", "http://127.0.0.1:" + std::to_string(qudo.port), Origin("/x")});
  // This qudo has no credentials, so the upstream's demand for a login comes back to the client.
  // The 407 therefore proves that the request was forwarded, which is all that is asked here.
  EXPECT_EQ(ours.write_out.substr(0, 3), "407") << ours.error;
}

}  // namespace
}  // namespace ZorvWeb::qudo::testing
