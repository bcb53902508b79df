// The request handler in-process, without a network: guard, preflight, rules, errors.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include "aiservice/chat_service.h"
#include "aiservice/reply_source.h"
#include "aiservice/request_guard.h"

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace json = boost::json;
using namespace ZorvWeb::aiservice;

namespace {

// Must agree with the Host header that Request sets; nothing listens on it, since the handler is
// called directly.
constexpr unsigned short kPort = 9066;

// By default a request looks like one from the marketplace page. Passing nullopt leaves the Origin
// header out, as a caller that isn't a browser would, which differs from sending the text "null".
HttpRequest Request(http::verb verb, std::string target, std::string body = {},
                    std::optional<std::string> origin = "https://www.goofish.com") {
  HttpRequest req{verb, target, 11};
  req.set(http::field::host, "127.0.0.1:9066");
  if (origin) req.set(http::field::origin, *origin);
  if (!body.empty()) {
    req.set(http::field::content_type, "application/json");
    req.body() = std::move(body);
  }
  // Sets Content-Length from the body, so it has to come after the body is in place.
  req.prepare_payload();
  return req;
}

// Runs the handler to its end on the calling thread: co_spawn queues it, run() returns when no
// work is left, and get() hands over the response or rethrows what the handler threw. `req` must
// outlive run(), which holds because this function doesn't return before.
HttpResponse Serve(ChatService& service, const HttpRequest& req) {
  asio::io_context io;
  auto fut = asio::co_spawn(io, service.Handle(req), asio::use_future);
  io.run();
  return fut.get();
}

AiServiceConfig RulesConfig() {
  AiServiceConfig cfg;
  cfg.replyRules = ParseReplyRules("包邮|邮费=>亲，包邮的哦", nullptr);
  return cfg;
}

// Throws when the body isn't a JSON object, so using it also checks that the answer is one.
json::object Body(const HttpResponse& res) { return json::parse(res.body()).as_object(); }

}  // namespace

TEST(RequestGuard, OnlyTheLoopbackNamesAloneOrWithThisPortPass) {
  struct Case {
    const char* host;
    unsigned short port;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{"127.0.0.1:9066", 9066, true},
                                         {"localhost:9066", 9066, true},
                                         {"LOCALHOST:9066", 9066, true},
                                         {"127.0.0.1:9067", 9066, false},
                                         {"127.0.0.1", 9066, true},
                                         {"localhost", 9066, true},
                                         {"Localhost", 9066, true},
                                         {"localhost:80", 9066, false},
                                         {"127.0.0.1:", 9066, false},
                                         {"127.0.0.1:09066", 9066, false},
                                         {"127.0.0.2", 9066, false},
                                         {"127.0.0.1", 80, true},
                                         {"evil.example:9066", 9066, false},
                                         {"127.0.0.1.evil.example:9066", 9066, false},
                                         {"", 9066, false},
                                         {"[::1]:9066", 9066, false}}) {
    EXPECT_EQ(HostAllowed(c.host, c.port), c.ok) << c.host;
  }
}

TEST(RequestGuard, OriginsMatchExactlyAndAnswerWithTheConfiguredEntry) {
  const std::vector<std::string> allowed{"https://www.goofish.com"};
  std::string_view same = "https://www.goofish.com", upper = "https://WWW.GOOFISH.COM",
                   sub = "https://www.goofish.com.evil.example", null_origin = "null",
                   http_scheme = "http://www.goofish.com";
  // A null pointer stands for a missing header, which gets its own verdict so that the caller can
  // decide what to do without an origin.
  EXPECT_EQ(CheckOrigin(nullptr, allowed).verdict, OriginVerdict::Absent);
  EXPECT_EQ(CheckOrigin(&same, allowed).verdict, OriginVerdict::Allowed);
  auto up = CheckOrigin(&upper, allowed);
  EXPECT_EQ(up.verdict, OriginVerdict::Allowed);
  // The configured spelling is returned, not the one received, so text from the request never
  // reaches the response header by this path.
  EXPECT_EQ(up.allow_origin, "https://www.goofish.com");
  // Three near misses: the allowed origin as a mere prefix, the literal "null" that browsers send
  // for opaque origins, and the right host under the wrong scheme.
  for (auto* o : {&sub, &null_origin, &http_scheme})
    EXPECT_EQ(CheckOrigin(o, allowed).verdict, OriginVerdict::Refused);
}

TEST(ChatService, PreflightFromTheMarketplaceIsAllowed) {
  ChatService service(RulesConfig(), kPort);
  for (const char* path : {"/chat", "/chatfh", "/chatzhaofind"}) {
    HttpRequest req = Request(http::verb::options, path);
    req.set(http::field::access_control_request_method, "POST");
    req.set(http::field::access_control_request_headers, "content-type");
    // Chromium-based browsers can send this when a public page calls a local address, and expect
    // the matching Allow header checked below.
    req.set("Access-Control-Request-Private-Network", "true");
    HttpResponse res = Serve(service, req);
    EXPECT_EQ(res.result(), http::status::no_content) << path;
    EXPECT_EQ(res[http::field::access_control_allow_origin], "https://www.goofish.com");
    EXPECT_NE(res[http::field::access_control_allow_methods].find("POST"), std::string::npos);
    EXPECT_EQ(res[http::field::access_control_allow_headers], "Content-Type");
    EXPECT_EQ(res["Access-Control-Allow-Private-Network"], "true");
    // The allowed origin depends on the request, so caches have to keep answers for different
    // origins apart.
    EXPECT_EQ(res[http::field::vary], "Origin");
  }
}

TEST(ChatService, OtherOriginsAndForeignHostsAreRefused) {
  ChatService service(RulesConfig(), kPort);
  for (const char* origin : {"https://evil.example", "null", "https://goofish.com.evil.example"}) {
    // Both verbs are tried because a simple POST can reach the service without a preflight;
    // refusing OPTIONS alone would not stop it.
    for (http::verb verb : {http::verb::options, http::verb::post}) {
      HttpResponse res =
          Serve(service, Request(verb, "/chat", R"({"question":"包邮吗"})", std::string(origin)));
      EXPECT_EQ(res.result(), http::status::forbidden) << origin;
      // Without this header the browser also keeps the refusal's content from the page.
      EXPECT_EQ(res.count(http::field::access_control_allow_origin), 0u) << origin;
    }
  }
  HttpRequest foreign = Request(http::verb::post, "/chat", R"({"question":"包邮吗"})");
  // The origin is still the allowed one here, so the refusal can come from the Host check alone.
  // This is the case of a foreign name that resolves to 127.0.0.1.
  foreign.set(http::field::host, "rebound.example:9066");
  HttpResponse res = Serve(service, foreign);
  EXPECT_EQ(res.result(), http::status::forbidden);
  EXPECT_TRUE(Body(res).contains("error"));
  // A preflight must carry an origin.
  EXPECT_EQ(Serve(service, Request(http::verb::options, "/chat", {}, std::nullopt)).result(),
            http::status::forbidden);
}

TEST(ChatService, ChatAnswersFromRulesOrGivesAnEmptyMessage) {
  ChatService service(RulesConfig(), kPort);
  struct Case {
    const char* path;
    const char* body;
    const char* message;
  };
  // A question without a matching rule is no error: it gives 200 and an empty message. The third
  // case sends pid and shop_id as numbers, which must work like strings. The /chatfh text contains
  // neither 包邮 nor 邮费.
  for (const Case& c : std::vector<Case>{
           {"/chat", R"({"question":"请问包邮吗","pid":"123","shop_id":"1"})", "亲，包邮的哦"},
           {"/chat", R"({"question":"你好","pid":"123","shop_id":"1"})", ""},
           {"/chat", R"({"question":"邮费?","pid":123,"shop_id":1})", "亲，包邮的哦"},
           {"/chatfh", R"({"question":"我已付款，等待你发货","pid":"1","shop_id":"1"})", ""},
       }) {
    HttpResponse res = Serve(service, Request(http::verb::post, c.path, c.body));
    ASSERT_EQ(res.result(), http::status::ok) << c.body;
    EXPECT_EQ(Body(res).at("message").as_string(), c.message) << c.body;
    EXPECT_EQ(res[http::field::access_control_allow_origin], "https://www.goofish.com");
    // Searched rather than compared, so a charset after the media type is accepted.
    EXPECT_NE(res[http::field::content_type].find("application/json"), std::string::npos);
  }
  // The program itself calls without an Origin.
  HttpResponse plain =
      Serve(service, Request(http::verb::post, "/chat", R"({"question":"包邮"})", std::nullopt));
  EXPECT_EQ(plain.result(), http::status::ok);
  // No Origin came in, so there is none to allow; the request itself is still served.
  EXPECT_EQ(plain.count(http::field::access_control_allow_origin), 0u);
}

TEST(ChatService, MalformedRequestsGetAClearJsonError) {
  ChatService service(RulesConfig(), kPort);
  struct Case {
    http::verb verb;
    const char* path;
    const char* body;
    http::status status;
  };
  // The bad bodies fail at different stages: text that isn't JSON, an empty body, JSON that isn't
  // an object, a question of the wrong type, a missing question, and an object cut off after its
  // brace. The last two rows have a wrong verb on a known path, giving 405, and an unknown path
  // with a valid body, giving 404.
  for (const Case& c : std::vector<Case>{
           {http::verb::post, "/chat", "question=hi", http::status::bad_request},
           {http::verb::post, "/chat", "", http::status::bad_request},
           {http::verb::post, "/chat", R"(["question"])", http::status::bad_request},
           {http::verb::post, "/chat", R"({"question":5})", http::status::bad_request},
           {http::verb::post, "/chatfh", R"({"pid":"1"})", http::status::bad_request},
           {http::verb::post, "/chatzhaofind", "{", http::status::bad_request},
           {http::verb::get, "/chat", "", http::status::method_not_allowed},
           {http::verb::post, "/other", R"({"question":"hi"})", http::status::not_found},
       }) {
    HttpResponse res = Serve(service, Request(c.verb, c.path, c.body));
    EXPECT_EQ(res.result(), c.status) << c.path << " " << c.body;
    // Parsing here makes an HTML or plain text error page fail the test as well.
    json::object body = Body(res);
    ASSERT_TRUE(body.contains("error")) << res.body();
    EXPECT_FALSE(body.at("error").as_string().empty());
  }
}

TEST(ChatService, ZhaofindSaysOkOnlyWhenConfigured) {
  const std::string body = R"({"userid":"2200123","title":""})";
  AiServiceConfig yes;
  yes.zhaofindOk = true;
  ChatService says_ok(yes, kPort);
  HttpResponse ok = Serve(says_ok, Request(http::verb::post, "/chatzhaofind", body, std::nullopt));
  EXPECT_EQ(ok.result(), http::status::ok);
  // What the customer finder looks for: at least 14 bytes holding "message":"OK".
  EXPECT_NE(ok.body().find(R"("message":"OK")"), std::string::npos);
  // "message":"OK" is 9 + 1 + 4 = 14 bytes by itself, and the braces bring the smallest object to
  // 16. The search above also requires that no space follows the colon.
  EXPECT_GE(ok.body().size(), 14u);

  ChatService says_no{AiServiceConfig{}, kPort};
  HttpResponse no = Serve(says_no, Request(http::verb::post, "/chatzhaofind", body, std::nullopt));
  // Both settings answer 200, so a caller has to look at the body. The letters OK must not occur
  // anywhere in it, not even in another field.
  EXPECT_EQ(no.result(), http::status::ok);
  EXPECT_EQ(no.body().find("OK"), std::string::npos);
}

TEST(ReplySource, RequestCarriesInstructionsHistoryAndLimits) {
  AiServiceConfig cfg;
  cfg.tsc = "你是卖家";
  cfg.qjhs = "回答简短";
  cfg.maxTokens = 77;
  cfg.temperature = 0.25;
  // The one past turn becomes two messages, a user's and an assistant's. Between the instructions
  // and the new question that makes the four counted below, oldest first.
  json::value v = json::parse(BuildCompletionBody(cfg, {{"在吗", "在的"}}, "包邮吗"));
  const json::object& o = v.as_object();
  // replyModel isn't set in this config, and then the field is left out rather than sent empty.
  EXPECT_FALSE(o.contains("model"));
  // to_number converts between JSON's number kinds, so the test doesn't depend on how the parser
  // stored the value.
  EXPECT_EQ(o.at("max_tokens").to_number<int>(), 77);
  EXPECT_DOUBLE_EQ(o.at("temperature").to_number<double>(), 0.25);
  EXPECT_EQ(o.at("stream").as_bool(), false);
  const json::array& m = o.at("messages").as_array();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].at("role").as_string(), "system");
  // Both instruction texts share a single system message, joined by a line break.
  EXPECT_EQ(m[0].at("content").as_string(), "你是卖家\n回答简短");
  EXPECT_EQ(m[1].at("content").as_string(), "在吗");
  EXPECT_EQ(m[2].at("role").as_string(), "assistant");
  EXPECT_EQ(m[3].at("role").as_string(), "user");
  EXPECT_EQ(m[3].at("content").as_string(), "包邮吗");

  // With neither instructions nor history, the question is the sole message.
  AiServiceConfig bare;
  bare.replyModel = "qwen";
  json::value b = json::parse(BuildCompletionBody(bare, {}, "hi"));
  EXPECT_EQ(b.at("model").as_string(), "qwen");
  EXPECT_EQ(b.at("messages").as_array().size(), 1u);  // no empty system message
}

TEST(ReplySource, ReadsTheFirstChoicesContent) {
  struct Case {
    const char* body;
    bool ok;
    const char* text;
  };
  // Whitespace around the content is trimmed. A null content counts as a valid but empty reply,
  // while a number, an empty choices array, an error object and text that isn't JSON are failures.
  for (const Case& c : std::vector<Case>{
           {R"({"choices":[{"message":{"role":"assistant","content":"\n 包邮的 \n"}}]})", true, "包邮的"},
           {R"({"choices":[{"message":{"content":null}}]})", true, ""},
           {R"({"choices":[]})", false, ""},
           {R"({"error":{"message":"bad key"}})", false, ""},
           {R"({"choices":[{"message":{"content":5}}]})", false, ""},
           {"<html>", false, ""},
       }) {
    SourceReply r = ParseCompletionBody(c.body);
    EXPECT_EQ(r.ok, c.ok) << c.body;
    // Checked for failures too: the text must stay empty, so nothing from a bad answer can be
    // taken for a reply.
    EXPECT_EQ(r.text, c.text) << c.body;
    if (!r.ok) {
      EXPECT_FALSE(r.error.empty());
    }
  }
}
