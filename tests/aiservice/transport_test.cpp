// The real ZorvAIMsg against requests a local process may send on purpose: bad framing, parts
// without an end, duplicate fields, a shortage of descriptors. Each one may end its own
// connection, never the service.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <sstream>

#include "service_process.h"

namespace http = boost::beast::http;
namespace json = boost::json;
using namespace aiservice_test;

namespace {

const std::string kQuestion = R"({"question":"包邮吗","pid":"1","shop_id":"1"})";

// The service with a rule that answers kQuestion, unless told otherwise.
struct ChatService : Service {
  explicit ChatService(const json::object& cfg = json::object{{"replyRules", "包邮=>亲，包邮的哦"},
                                                              {"zhaofindReply", "OK"}})
      : Service(cfg) {}
  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
  // The service still answers, and nothing escaped a handler.
  void ExpectStillServing() {
    Response res = Send(port, Post("/chat", kQuestion, kOrigin));
    EXPECT_EQ(res.result_int(), 200) << process.Log();
    EXPECT_NE(res.body().find("亲，包邮的哦"), std::string::npos);
    EXPECT_EQ(process.Log().find("terminate"), std::string::npos) << process.Log();
  }
};

std::string Hex(size_t n) {
  std::ostringstream s;
  s << std::hex << n;
  return s.str();
}

// A chunked POST /chat with the question in one chunk and `trailer` (whole field lines) after
// the last chunk.
std::string ChunkedChat(const std::string& host, const std::string& trailer) {
  return "POST /chat HTTP/1.1\r\nHost: " + host +
         "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
         Hex(kQuestion.size()) + "\r\n" + kQuestion + "\r\n0\r\n" + trailer + "\r\n";
}

std::string ResponseBody(const std::string& raw) {
  size_t end = raw.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

}  // namespace

TEST(AiServiceTransport, TrailerFieldsShareTheHeadLimitAndNeverEndTheService) {
  ChatService s;
  ASSERT_NE(s.port, 0) << s.process.Log();
  struct Case {
    const char* what;
    std::string trailer;
    std::vector<unsigned> statuses;  // 0: the connection was reset before an answer
  };
  const std::vector<Case> cases{
      {"a small trailer", "X-Checksum: 1234\r\n", {200}},
      // Trailer fields are not merged into the head: this one neither decides nor duplicates it.
      {"a Host trailer", "Host: rebind.example\r\n", {200}},
      {"a trailer over the head limit", "X-Pad: " + std::string(8500, 'a') + "\r\n", {431}},
      {"a trailer field too large for a field", "X-Pad: " + std::string(70000, 'a') + "\r\n", {431, 0}},
  };
  for (const Case& c : cases) {
    RawConnection conn(s.port);
    ASSERT_TRUE(conn.Connected());
    conn.Write(ChunkedChat(s.Host(), c.trailer));  // may be cut short by the refusal
    const std::string raw = conn.ReadToEnd();
    const unsigned status = StatusOf(raw);
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
        << c.what << ": " << raw.substr(0, 200);
    if (status == 200) {
      EXPECT_NE(ResponseBody(raw).find("亲，包邮的哦"), std::string::npos) << c.what;
    } else if (status == 431) {
      EXPECT_NE(ResponseBody(raw).find("\"error\""), std::string::npos) << c.what;
    }
  }
  s.ExpectStillServing();
}

TEST(AiServiceTransport, PartsOfARequestWithoutAnEndAreCutOff) {
  ChatService s;
  ASSERT_NE(s.port, 0) << s.process.Log();
  const std::string head = "POST /chat HTTP/1.1\r\nHost: " + s.Host() +
                           "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* what;
    std::string start;
    std::string filler;
  };
  const std::vector<Case> cases{
      {"an endless chunk extension", head + "1;ext=", std::string(65536, 'e')},
      {"an endless trailer field", head + "1\r\nx\r\n0\r\nX-Pad: ", std::string(65536, 't')},
      {"many chunks with long extensions", head, "1;e=" + std::string(8000, 'e') + "\r\nx\r\n"},
  };
  // Unbounded, the service would take all of it; bounded, it hangs up after a few kilobytes,
  // and only what the kernel buffers on both sides still gets written.
  constexpr size_t kOffered = size_t{256} << 20;
  constexpr size_t kAtMost = size_t{64} << 20;
  for (const Case& c : cases) {
    const size_t taken = SendUntilRefused(s.port, c.start, c.filler, kOffered);
    EXPECT_GT(taken, 0u) << c.what;
    EXPECT_LT(taken, kAtMost) << c.what;
  }
  s.ExpectStillServing();
}

TEST(AiServiceTransport, RequestsWithTwoHostsOrTwoOriginsAreRefused) {
  ChatService s;
  ASSERT_NE(s.port, 0) << s.process.Log();
  const std::string tail =
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(kQuestion.size()) + "\r\n\r\n" +
      kQuestion;
  const std::string host = "Host: " + s.Host() + "\r\n";
  const std::string rebind = "Host: rebind.example:" + std::to_string(s.port) + "\r\n";
  const std::string origin = std::string("Origin: ") + kOrigin + "\r\n";
  const std::string attacker = "Origin: https://attacker.example\r\n";
  for (const std::string& fields :
       {host + rebind, rebind + host, host + host, host + origin + attacker, host + attacker + origin}) {
    Response res = SendHead(s.port, "POST /chat HTTP/1.1\r\n" + fields + tail);
    EXPECT_EQ(res.result_int(), 400) << fields;
    EXPECT_NE(res.body().find("\"error\""), std::string::npos) << fields;
    EXPECT_EQ(res.count(http::field::access_control_allow_origin), 0u) << fields;
  }
  s.ExpectStillServing();
}

TEST(AiServiceTransport, AnswersToHeadCarryNoBody) {
  ChatService s;
  ASSERT_NE(s.port, 0) << s.process.Log();
  for (const char* path : {"/chat", "/chatzhaofind", "/other"}) {
    RawConnection conn(s.port);
    ASSERT_TRUE(conn.Write(std::string("HEAD ") + path + " HTTP/1.1\r\nHost: " + s.Host() +
                           "\r\nConnection: close\r\n\r\n"));
    const std::string raw = conn.ReadToEnd();
    EXPECT_GE(StatusOf(raw), 400u) << path << ": " << raw;
    // The head ends the answer: nothing follows its blank line.
    ASSERT_NE(raw.find("\r\n\r\n"), std::string::npos) << path;
    EXPECT_EQ(raw.find("\r\n\r\n") + 4, raw.size()) << path << ": " << raw;
  }
  s.ExpectStillServing();
}

TEST(AiServiceTransport, TransferCodingsOtherThanChunkedGet501) {
  ChatService s;
  ASSERT_NE(s.port, 0) << s.process.Log();
  for (const std::string& coding :
       {std::string("Transfer-Encoding: gzip\r\n"), std::string("Transfer-Encoding: gzip, chunked\r\n"),
        std::string("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"),
        std::string("Transfer-Encoding: deflate\r\n"),
        std::string("Transfer-Encoding: chunked, chunked\r\n")}) {
    // Only the head: the refusal must not wait for a body it cannot delimit.
    Response res = SendHead(s.port, "POST /chat HTTP/1.1\r\nHost: " + s.Host() +
                                        "\r\nContent-Type: application/json\r\n" + coding + "\r\n");
    EXPECT_EQ(res.result_int(), 501) << coding;
    EXPECT_NE(res.body().find("\"error\""), std::string::npos) << coding;
    EXPECT_FALSE(res.keep_alive()) << coding;
  }
  s.ExpectStillServing();
}

TEST(AiServiceTransport, AReplySourceWithAnOversizedTrailerGetsA502) {
  FakeSource source("unused");
  const std::string content = R"({"choices":[{"message":{"role":"assistant","content":"不应发出"}}]})";
  source.AnswerRaw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                   Hex(content.size()) + "\r\n" + content + "\r\n0\r\nX-Pad: " + std::string(70000, 'a') +
                   "\r\n\r\n");
  ChatService s(json::object{{"replyUrl", source.Url()}, {"zhaofindReply", "OK"}});
  ASSERT_NE(s.port, 0) << s.process.Log();
  Response res = Send(s.port, Post("/chat", kQuestion, kOrigin));
  EXPECT_EQ(res.result_int(), 502) << s.process.Log();
  EXPECT_EQ(res.body().find("不应发出"), std::string::npos);
  Response after = Send(s.port, Post("/chatzhaofind", R"({"userid":"1","title":""})"));
  EXPECT_NE(after.body().find(R"("message":"OK")"), std::string::npos) << s.process.Log();
}

TEST(AiServiceTransport, OutOfDescriptorsTheServiceWaitsLogsOnceAndRecovers) {
  ChatService s;
  ASSERT_NE(s.port, 0) << s.process.Log();
  const ServiceProcess::Descriptors idle = s.process.OpenDescriptors();
  ASSERT_GT(idle.open, 0u);
  // Room for exactly `room` more descriptors.
  const unsigned long limit = static_cast<unsigned long>(idle.highest) + 3;
  const size_t room = limit - idle.open;
  ASSERT_TRUE(s.process.LimitDescriptors(limit));

  // The kernel completes connections the service has no descriptor for; they wait in the queue,
  // and the service accepts them in the order they came. The last one asks at once.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (size_t i = 0; i < room + 1; ++i) {
    held.push_back(std::make_unique<RawConnection>(s.port));
    ASSERT_TRUE(held.back()->Connected());
  }
  ASSERT_TRUE(held.back()->Write("POST /chatzhaofind HTTP/1.1\r\nHost: " + s.Host() +
                                 "\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}"));
  ASSERT_TRUE(s.process.WaitForLog("cannot accept connections")) << s.process.Log();

  // One accepted connection ends: its descriptor goes to the one waiting, which is served while
  // the service is at its limit again.
  held.front()->Close();
  EXPECT_EQ(StatusOf(held.back()->ReadToEnd()), 200u) << s.process.Log();
  held.clear();
  ASSERT_TRUE(s.process.WaitForDescriptorsAtMost(idle.open));
  s.ExpectStillServing();
  ASSERT_TRUE(s.process.WaitForLog("accepting connections again")) << s.process.Log();
  // However long the shortage lasted, it was logged once.
  EXPECT_EQ(s.process.LogCount("cannot accept connections"), 1u) << s.process.Log().substr(0, 2000);
  EXPECT_EQ(s.process.LogCount("Too many open files"), 1u);
}
