// The real ZorvAIMsg on a port it picks, driven over HTTP from this test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>
#include <csignal>
#include <fstream>
#include <future>

#include "service_process.h"
#include "tool/tool.h"

namespace fs = std::filesystem;
namespace http = boost::beast::http;
namespace json = boost::json;
using namespace aiservice_test;

namespace {

// A body that is not a JSON object becomes an empty object. A lookup of "message" then yields
// null, which equals no string, so the test reports a failed expectation and not an exception.
json::object BodyOf(const Response& res) {
  boost::system::error_code ec;
  json::value v = json::parse(res.body(), ec);
  return !ec && v.is_object() ? v.as_object() : json::object{};
}

// The rule's words stand before "=>" and the reply after it: a question containing 包邮 is answered
// with 亲，包邮的哦. No reply source is set, so chats are answered from the rule alone.
json::object RulesConfig() {
  return json::object{{"replyRules", "包邮|邮费=>亲，包邮的哦"}, {"zhaofindReply", "OK"}};
}

}  // namespace

TEST(AiServiceProgram, PreflightAllowsOnlyTheMarketplaceOrigin) {
  Service s(RulesConfig());
  ASSERT_NE(s.port, 0) << s.process.Log();

  Request pre{http::verb::options, "/chat", 11};
  pre.set(http::field::origin, kOrigin);
  pre.set(http::field::access_control_request_method, "POST");
  pre.set(http::field::access_control_request_headers, "content-type");
  Response ok = Send(s.port, pre);
  EXPECT_EQ(ok.result_int(), 204);
  EXPECT_EQ(ok[http::field::access_control_allow_origin], kOrigin);
  EXPECT_NE(ok[http::field::access_control_allow_methods].find("POST"), std::string::npos);

  pre.set(http::field::origin, "https://attacker.example");
  Response refused = Send(s.port, pre);
  EXPECT_EQ(refused.result_int(), 403);
  EXPECT_EQ(refused.count(http::field::access_control_allow_origin), 0u);
  EXPECT_NE(refused[http::field::access_control_allow_origin], "*");
}

TEST(AiServiceProgram, ForeignHostHeaderIsRefused) {
  Service s(RulesConfig());
  ASSERT_NE(s.port, 0) << s.process.Log();
  for (std::string host :
       {std::string("rebind.example:") + std::to_string(s.port), std::string("127.0.0.1:1")}) {
    Request req = Post("/chat", R"({"question":"包邮吗","pid":"1","shop_id":"1"})", kOrigin);
    req.set(http::field::host, host);
    Response res = Send(s.port, req);
    EXPECT_EQ(res.result_int(), 403) << host;
    EXPECT_TRUE(BodyOf(res).contains("error")) << host;
  }
}

TEST(AiServiceProgram, ChatAnswersFromRulesAndOtherwiseGivesNoReply) {
  Service s(RulesConfig());
  ASSERT_NE(s.port, 0) << s.process.Log();
  Response hit = Send(s.port, Post("/chat", R"({"question":"请问包邮吗","pid":"9","shop_id":"1"})", kOrigin));
  EXPECT_EQ(hit.result_int(), 200);
  EXPECT_EQ(hit[http::field::access_control_allow_origin], kOrigin);
  EXPECT_EQ(BodyOf(hit)["message"], "亲，包邮的哦");

  Response miss = Send(
      s.port, Post("/chatfh", R"({"question":"我已付款，等待你发货","pid":"9","shop_id":"1"})", kOrigin));
  EXPECT_EQ(miss.result_int(), 200);
  EXPECT_EQ(BodyOf(miss)["message"], "");

  // One line per request, without the chat text.
  ASSERT_TRUE(s.process.WaitForLog("POST /chatfh 200"));
  const std::string log = s.process.Log();
  EXPECT_NE(log.find("POST /chat 200"), std::string::npos);
  EXPECT_EQ(log.find("包邮"), std::string::npos);
  EXPECT_EQ(log.find("付款"), std::string::npos);
}

TEST(AiServiceProgram, BodiesThatAreNotJsonOrTooLargeGetAClearError) {
  Service s(RulesConfig());
  ASSERT_NE(s.port, 0) << s.process.Log();
  Response bad = Send(s.port, Post("/chat", "question=hi&pid=1", kOrigin));
  EXPECT_EQ(bad.result_int(), 400);
  EXPECT_NE(bad[http::field::content_type].find("application/json"), std::string::npos);
  EXPECT_EQ(BodyOf(bad)["error"], "the request body is not JSON");

  // Only the head is sent: the refusal comes from the announced length, and no unread body
  // is left behind to turn the close into a reset.
  Response big = SendHead(s.port, "POST /chat HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) +
                                      "\r\nContent-Type: application/json\r\nContent-Length: 204800\r\n\r\n");
  EXPECT_EQ(big.result_int(), 413);
  EXPECT_TRUE(BodyOf(big).contains("error"));

  Response garbage = SendHead(s.port, "HELLO THERE\r\n\r\n");
  EXPECT_EQ(garbage.result_int(), 400);
  EXPECT_TRUE(BodyOf(garbage).contains("error"));
}

TEST(AiServiceProgram, ZhaofindSaysOkOnlyWhenConfigured) {
  const std::string body = R"({"userid":"2200123","title":""})";
  {
    Service s(RulesConfig());
    ASSERT_NE(s.port, 0) << s.process.Log();
    Response res = Send(s.port, Post("/chatzhaofind", body));
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_GE(res.body().size(), 14u);
    EXPECT_NE(res.body().find(R"("message":"OK")"), std::string::npos) << res.body();
  }
  {
    Service s(json::object{});
    ASSERT_NE(s.port, 0) << s.process.Log();
    Response res = Send(s.port, Post("/chatzhaofind", body));
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(res.body().find(R"("message":"OK")"), std::string::npos) << res.body();
  }
}

TEST(AiServiceProgram, ChatAsksTheReplySourceWithInstructionsHistoryAndLimits) {
  FakeSource source("您好，包邮的");
  Service s(json::object{{"replyUrl", source.Url()},
                         {"replyModel", "local-model"},
                         {"replyApiKey", "sk-test-secret-4711"},
                         {"tsc", "你是卖家客服"},
                         {"qjhs", "只回答商品问题"},
                         {"maxTokens", "64"},
                         {"temperature", "0.300000"},
                         {"historyReserveTokens", "1000"},
                         {"replyRules", "包邮=>规则不应回答"}});
  ASSERT_NE(s.port, 0) << s.process.Log();

  Response first = Send(s.port, Post("/chat", R"({"question":"在吗","pid":"77","shop_id":"1"})", kOrigin));
  EXPECT_EQ(first.result_int(), 200);
  EXPECT_EQ(BodyOf(first)["message"], "您好，包邮的");
  Response second = Send(s.port, Post("/chat", R"({"question":"包邮吗","pid":"77","shop_id":"1"})", kOrigin));
  EXPECT_EQ(BodyOf(second)["message"], "您好，包邮的");
  Response other = Send(s.port, Post("/chat", R"({"question":"包邮吗","pid":"78","shop_id":"1"})", kOrigin));
  EXPECT_EQ(BodyOf(other)["message"], "您好，包邮的");

  auto requests = source.WaitForRequests(3);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target(), "/v1/chat/completions");
  EXPECT_EQ(requests[0][http::field::authorization], "Bearer sk-test-secret-4711");
  json::object r0 = json::parse(requests[0].body()).as_object();
  EXPECT_EQ(r0["model"], "local-model");
  EXPECT_EQ(r0["max_tokens"].to_number<int>(), 64);
  EXPECT_DOUBLE_EQ(r0["temperature"].to_number<double>(), 0.3);
  json::array m0 = r0["messages"].as_array();
  ASSERT_EQ(m0.size(), 2u);
  EXPECT_EQ(m0[0].at("role"), "system");
  EXPECT_EQ(m0[0].at("content"), "你是卖家客服\n只回答商品问题");
  EXPECT_EQ(m0[1].at("content"), "在吗");

  // The same conversation brings its earlier exchange; another item starts afresh.
  json::array m1 = json::parse(requests[1].body()).at("messages").as_array();
  ASSERT_EQ(m1.size(), 4u);
  EXPECT_EQ(m1[1].at("content"), "在吗");
  EXPECT_EQ(m1[2].at("role"), "assistant");
  EXPECT_EQ(m1[2].at("content"), "您好，包邮的");
  EXPECT_EQ(m1[3].at("content"), "包邮吗");
  EXPECT_EQ(json::parse(requests[2].body()).at("messages").as_array().size(), 2u);

  ASSERT_TRUE(s.process.WaitForLog("POST /chat 200"));
  EXPECT_EQ(s.process.Log().find("sk-test-secret-4711"), std::string::npos);
}

TEST(AiServiceProgram, AFailedReplySourceIsNotReportedAsAReply) {
  // The source's body even holds a reply: a failure status must still win over it.
  FakeSource source("不应发出", /*hold=*/false, /*status=*/500);
  Service s(json::object{{"replyUrl", source.Url()}, {"replyRules", "包邮=>规则不应回答"}});
  ASSERT_NE(s.port, 0) << s.process.Log();
  Response res = Send(s.port, Post("/chat", R"({"question":"包邮吗","pid":"1","shop_id":"1"})", kOrigin));
  EXPECT_EQ(res.result_int(), 502);
  EXPECT_FALSE(BodyOf(res).contains("message"));
  EXPECT_TRUE(s.process.WaitForLog("the reply source answered status 500"));
}

TEST(AiServiceProgram, ZhaofindIsAnsweredWhileAChatWaitsForTheSource) {
  FakeSource source("late", /*hold=*/true);
  json::object cfg = RulesConfig();
  cfg["replyUrl"] = source.Url();
  Service s(cfg);
  ASSERT_NE(s.port, 0) << s.process.Log();
  auto pending = std::async(std::launch::async, [&] {
    return Send(s.port, Post("/chat", R"({"question":"在吗","pid":"1","shop_id":"1"})", kOrigin));
  });
  ASSERT_EQ(source.WaitForRequests(1).size(), 1u);
  Response res = Send(s.port, Post("/chatzhaofind", R"({"userid":"1","title":""})"));
  EXPECT_NE(res.body().find(R"("message":"OK")"), std::string::npos);
  s.process.Signal(SIGTERM);
  EXPECT_EQ(s.process.WaitExit(), 0);
  pending.get();
}

TEST(AiServiceProgram, PortAlreadyTakenExitsNonZero) {
  boost::asio::io_context io;
  // The acceptor binds and listens on a port the system picks and holds it until the test ends, so
  // the service cannot get it.
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  const std::string port = std::to_string(taken.local_endpoint().port());
  TempDir dir;
  ServiceProcess p(ZORV_AIMSG_EXE, {"--port", port, "--config", WriteConfig(dir, {}).string()});
  int status = p.WaitExit();
  // Tells an orderly exit from death by a signal; the exit code is meaningful only in the first
  // case.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(p.Log().find("cannot listen on 127.0.0.1:" + port), std::string::npos) << p.Log();
}

TEST(AiServiceProgram, SigtermEndsWithExitZero) {
  Service s(json::object{});
  ASSERT_NE(s.port, 0) << s.process.Log();
  s.process.Signal(SIGTERM);
  int status = s.process.WaitExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AiServiceProgram, ReadsConfigBesideItsFolderAndStartsWithDefaultsWithoutOne) {
  // Laid out as in the application folder: <app>/ZorvAIMsg/ALL/ZorvAIMsg, <app>/ZorvAIMsg/config.json.
  TempDir app;
  fs::create_directories(app.path() / "ZorvAIMsg" / "ALL");
  const fs::path exe = app.path() / "ZorvAIMsg" / "ALL" / "ZorvAIMsg";
  fs::copy_file(ZORV_AIMSG_EXE, exe);
  {
    ServiceProcess p(exe, {"--port", "0"});
    ASSERT_TRUE(p.WaitForLog("starting with defaults")) << p.Log();
    unsigned short port = p.WaitForPort();
    ASSERT_NE(port, 0);
    Response res = Send(port, Post("/chatzhaofind", R"({"userid":"1","title":""})"));
    EXPECT_EQ(res.body().find("OK"), std::string::npos);
    Request pre{http::verb::options, "/chat", 11};
    pre.set(http::field::origin, kOrigin);
    EXPECT_EQ(Send(port, pre).result_int(), 204);  // the marketplace is allowed by default
  }
  std::ofstream(app.path() / "ZorvAIMsg" / "config.json") << R"({"zhaofindReply":"OK"})";
  ServiceProcess p(exe, {"--port", "0"});
  unsigned short port = p.WaitForPort();
  ASSERT_NE(port, 0) << p.Log();
  EXPECT_EQ(p.Log().find("starting with defaults"), std::string::npos);
  Response res = Send(port, Post("/chatzhaofind", R"({"userid":"1","title":""})"));
  EXPECT_NE(res.body().find(R"("message":"OK")"), std::string::npos);
}

TEST(AiServiceProgram, TheProgramsOwnClientReachesTheService) {
  Service s(RulesConfig());
  ASSERT_NE(s.port, 0) << s.process.Log();
  // The program's client names the host without the port.
  const std::string answer =
      ZorvWeb::Tool::HttpRequest("http://127.0.0.1:" + std::to_string(s.port) + "/chatzhaofind", "POST",
                                 R"({"userid":"2200123","title":""})", "application/json");
  EXPECT_NE(answer.find(R"("message":"OK")"), std::string::npos) << s.process.Log();
  EXPECT_TRUE(s.process.WaitForLog("POST /chatzhaofind 200"));
}

TEST(AiServiceProgram, AllowedOriginsFollowTheMarketDomainSetting) {
  // <app>/settings.json holds the program's setting; <app>/ZorvAIMsg/config.json names no origins.
  TempDir app;
  fs::create_directories(app.path() / "ZorvAIMsg" / "ALL");
  const fs::path exe = app.path() / "ZorvAIMsg" / "ALL" / "ZorvAIMsg";
  fs::copy_file(ZORV_AIMSG_EXE, exe);
  std::ofstream(app.path() / "settings.json") << R"({"market_domain":"market.example"})";
  std::ofstream(app.path() / "ZorvAIMsg" / "config.json") << R"({"allowedOrigins":""})";
  auto preflight = [](unsigned short port, const std::string& origin) {
    Request pre{http::verb::options, "/chat", 11};
    pre.set(http::field::origin, origin);
    pre.set(http::field::access_control_request_method, "POST");
    return Send(port, pre).result_int();
  };
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> allowed, refused;
  };
  for (const Case& c : std::vector<Case>{
           {{}, {"https://market.example", "https://www.market.example"}, {kOrigin, "https://shop.test"}},
           {{"ZORV_MARKET_DOMAIN=www.shop.test"},
            {"https://shop.test", "https://www.shop.test"},
            {"https://market.example", kOrigin}},
       }) {
    ServiceProcess p(exe, {"--port", "0"}, c.env);
    unsigned short port = p.WaitForPort();
    ASSERT_NE(port, 0) << p.Log();
    for (const auto& o : c.allowed) EXPECT_EQ(preflight(port, o), 204) << o;
    for (const auto& o : c.refused) EXPECT_EQ(preflight(port, o), 403) << o;
  }
  // Named in config.json, the origins are those and no others.
  std::ofstream(app.path() / "ZorvAIMsg" / "config.json") << R"({"allowedOrigins":"https://shop.test"})";
  ServiceProcess p(exe, {"--port", "0"});
  unsigned short port = p.WaitForPort();
  ASSERT_NE(port, 0) << p.Log();
  EXPECT_EQ(preflight(port, "https://shop.test"), 204);
  EXPECT_EQ(preflight(port, "https://market.example"), 403);
}
