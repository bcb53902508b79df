#include "tool/http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "loopback_server.h"
#include "support/refusing_port.h"

namespace ZorvWeb {
namespace {

using testing::LoopbackServer;
using testing::PlainResponse;
using testing::ServerMode;
using testing::ServerScript;

constexpr size_t kMiB8 = 8 * 1024 * 1024;

ServerScript Reply(std::string response) { return ServerScript{ServerMode::kReply, std::move(response)}; }

TEST(HttpClientTest, GetSendsTargetHostAndAgentOnlyInThatOrder) {
  LoopbackServer server(Reply(PlainResponse("hello")));
  EXPECT_EQ(HttpRequest(server.Url("127.0.0.1", "/x?y=1"), "GET", "ignored", "text/plain"), "hello");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET /x?y=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: ZorvWeb\r\n\r\n");
}

TEST(HttpClientTest, AddressWithoutPathAsksForRoot) {
  LoopbackServer server(Reply(PlainResponse("root")));
  EXPECT_EQ(HttpGet(server.Url("127.0.0.1", "")), "root");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].starts_with("GET / HTTP/1.1\r\n")) << server.requests()[0];
}

TEST(HttpClientTest, LocalhostIsResolvedAndSentAsHostWithoutPort) {
  LoopbackServer server(Reply(PlainResponse("ok")));
  EXPECT_EQ(HttpGet(server.Url("localhost", "/p")), "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET /p HTTP/1.1\r\nHost: localhost\r\nUser-Agent: ZorvWeb\r\n\r\n");
}

struct MethodCase {
  std::string method, body, content_type, expected_request;
};

void PrintTo(const MethodCase& c, std::ostream* os) { *os << "method \"" << c.method << "\""; }

class HttpMethodTest : public ::testing::TestWithParam<MethodCase> {};

TEST_P(HttpMethodTest, SendsTheRequestExactly) {
  const auto& c = GetParam();
  LoopbackServer server(Reply(PlainResponse("done")));
  EXPECT_EQ(HttpRequest(server.Url(), c.method, c.body, c.content_type), "done");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], c.expected_request);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpMethodTest,
    ::testing::Values(
        MethodCase{
            "POST", "key=a_12345&value=YQ==", "application/x-www-form-urlencoded",
            "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 22\r\nHost: 127.0.0.1\r\nUser-Agent: ZorvWeb\r\n\r\nkey=a_12345&value=YQ=="},
        MethodCase{"post", "{\"userid\":\"u\"}", "application/json",
                   "POST / HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 14\r\n"
                   "Host: 127.0.0.1\r\nUser-Agent: ZorvWeb\r\n\r\n{\"userid\":\"u\"}"},
        MethodCase{"PoSt", "", "text/plain",
                   "POST / HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
                   "Host: 127.0.0.1\r\nUser-Agent: ZorvWeb\r\n\r\n"},
        MethodCase{"PUT", "abc", "text/plain",
                   "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: ZorvWeb\r\n\r\n"},
        MethodCase{"", "abc", "text/plain",
                   "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: ZorvWeb\r\n\r\n"},
        MethodCase{"POSTX", "abc", "text/plain",
                   "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: ZorvWeb\r\n\r\n"}));

TEST(HttpClientTest, RefusedAddressesCauseNoTraffic) {
  LoopbackServer server(Reply(PlainResponse("x")));
  const std::string port = std::to_string(server.port());
  for (const std::string& url :
       {"HTTP://127.0.0.1:" + port + "/", "ftp://127.0.0.1:" + port + "/",
        "http://127.0.0.1:" + port + "/a\r\nX: y", "127.0.0.1:" + port,
        // Blanks and control bytes in the host are refused before any lookup: the host is
        // written into the Host field.
        "http://127.0.0.1 \r\nInjected:" + port + "/", "http://127.0.0.1\t:" + port + "/"}) {
    EXPECT_EQ(HttpGet(url), "") << url;
  }
  // A connection made by one of the above would have been accepted before this one.
  EXPECT_EQ(HttpGet(server.Url()), "x");
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClientTest, ClosedPortGivesEmpty) {
  const ZorvWeb::testing::RefusingLoopbackPort closed;
  ASSERT_NE(closed.Port(), 0);
  EXPECT_EQ(HttpGet("http://127.0.0.1:" + std::to_string(closed.Port()) + "/"), "");
}

// A response whose header part (status line, fields, blank line) is exactly `header_bytes` long.
std::string ResponseWithHeaderSize(size_t header_bytes, const std::string& body) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nX-Pad: ";
  const size_t fixed = head.size() + 4;  // the pad field's CRLF and the blank line
  return head + std::string(header_bytes - fixed, 'p') + "\r\n\r\n" + body;
}

std::string Chunked(const std::string& body, size_t chunk) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  char size[32];
  for (size_t at = 0; at < body.size(); at += chunk) {
    size_t n = std::min(chunk, body.size() - at);
    std::snprintf(size, sizeof size, "%zx", n);
    out += std::string(size) + "\r\n" + body.substr(at, n) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

struct ResponseCase {
  std::string name;
  std::string response;
  std::string expected_body;
};

void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

class HttpResponseTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(HttpResponseTest, ReturnsTheBodyOrNothing) {
  LoopbackServer server(Reply(GetParam().response));
  std::string body = HttpGet(server.Url());
  EXPECT_EQ(body.size(), GetParam().expected_body.size());
  EXPECT_TRUE(body == GetParam().expected_body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpResponseTest,
    ::testing::Values(
        ResponseCase{"ContentLength", PlainResponse("1.2.3.4|80|u|p\n"), "1.2.3.4|80|u|p\n"},
        ResponseCase{"Chunked",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "5;ext=1\r\nhello\r\n1\r\n \r\n5\r\nworld\r\n0\r\nX-Trailer: t\r\n\r\n",
                     "hello world"},
        ResponseCase{"UntilClose", "HTTP/1.1 200 OK\r\n\r\nall of it", "all of it"},
        ResponseCase{"NotFoundWithBody", PlainResponse("<html>not found</html>", "404 Not Found"), ""},
        ResponseCase{"ServerError", PlainResponse("oops", "500 Internal Server Error"), ""},
        ResponseCase{"Redirect", PlainResponse("moved", "301 Moved Permanently"), ""},
        ResponseCase{"Accepted", PlainResponse("queued", "202 Accepted"), "queued"},
        // An answer in GBK ("错误 1.2.3.4") comes back as text: each byte that is no UTF-8 is U+FFFD.
        ResponseCase{"NotUtf8", PlainResponse("\xB4\xED\xCE\xF3 1.2.3.4 \xE4\xB8\xAD"),
                     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD 1.2.3.4 \xE4\xB8\xAD"},
        ResponseCase{"NotHttp", "SSH-2.0-OpenSSH\r\n\r\n", ""},
        ResponseCase{"CutShort", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", ""},
        ResponseCase{"HeaderAtLimit", ResponseWithHeaderSize(8192, "ok"), "ok"},
        ResponseCase{"HeaderOverLimit", ResponseWithHeaderSize(8193, "ok"), ""},
        ResponseCase{"HeaderFarOverLimit", ResponseWithHeaderSize(15000, "ok"), ""},
        ResponseCase{"StartLineOverLimit", "HTTP/1.1 200 " + std::string(9000, 'O') + "\r\n\r\n", ""},
        ResponseCase{"BodyAtLimit", PlainResponse(std::string(kMiB8, 'b')), std::string(kMiB8, 'b')},
        ResponseCase{"BodyOverLimit", PlainResponse(std::string(kMiB8 + 1, 'b')), ""},
        ResponseCase{"ChunkedAtLimit", Chunked(std::string(kMiB8, 'c'), 65536), std::string(kMiB8, 'c')},
        ResponseCase{"ChunkedOverLimit", Chunked(std::string(kMiB8 + 1, 'c'), 65536), ""},
        ResponseCase{"UntilCloseOverLimit", "HTTP/1.1 200 OK\r\n\r\n" + std::string(kMiB8 + 1, 'e'), ""}),
    [](const auto& info) { return info.param.name; });

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Servers that never finish an answer, so that a call can only come back through the client's
// own limit. The call must give up at about 3 s, come back empty and close the connection.
//
// The upper bound is not a speed measurement: the call does almost no work, and what comes
// after its deadline is one close and one thread wake-up, which a busy machine delays by
// milliseconds. Twice the limit leaves three seconds for that and still fails when the limit
// is gone, much longer, or applied per read instead of to the whole exchange (the trickle).
constexpr auto kLimit = 3s;
constexpr auto kBound = 2 * kLimit;

struct StalledServerCase {
  const char* name;
  ServerScript script;
  friend void PrintTo(const StalledServerCase& c, std::ostream* os) { *os << c.name; }
};

class HttpClientTimeLimitTest : public ::testing::TestWithParam<StalledServerCase> {};

TEST_P(HttpClientTimeLimitTest, TheCallGivesUpAtTheLimitAndClosesTheConnection) {
  std::future<std::string> call;  // outlived by the server, so a call without a limit still ends
  LoopbackServer server(GetParam().script);
  const auto start = Clock::now();
  call = std::async(std::launch::async, [&] { return HttpGet(server.Url()); });
  ASSERT_EQ(call.wait_for(kBound), std::future_status::ready) << "still waiting after " << kBound.count() << " s";
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(call.get(), "");
  EXPECT_GE(elapsed, kLimit - 100ms) << "gave up before the limit";
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.WaitForClosedConnections(1, 20s)) << "the connection was left open";
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, HttpClientTimeLimitTest,
    ::testing::Values(StalledServerCase{"SilentAfterTheRequest", ServerScript{ServerMode::kSilent, ""}},
                      // Every single read gets a byte quickly; only the whole exchange takes too long.
                      StalledServerCase{"TricklingAHeadForever",
                                        ServerScript{ServerMode::kTrickle, "HTTP/1.1 200 OK\r\nX-Slow: aaaaaaaaaa",
                                                     std::chrono::milliseconds(50)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ZorvWeb
