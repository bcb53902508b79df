/*
 * Checks how configuration text becomes an AiServiceConfig and which complaints are collected on
 * the way. Most cases go through ParseAiConfig, which returns the config, a list of problems and a
 * flag for input that could not be used at all. The number, origin and reply address readers are
 * also called directly with tables of input and expected result. FollowMarketDomain is applied
 * after parsing, since it depends on whether the text named origins of its own. Expected defaults
 * come from a default-constructed config in most places, so a changed default seldom needs a
 * change here.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "aiservice/ai_config.h"
#include "tool/settings.h"

namespace json = boost::json;
using namespace ZorvWeb::aiservice;

namespace {

// Gives an empty string when the template cannot be opened; json::parse then throws and the test
// fails, so a wrong source directory does not pass unnoticed.
std::string ReadTemplate() {
  std::ifstream in(std::string(ZORV_SOURCE_DIR) + "/assets/app/ZorvAIMsg/config.jsond", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Looks for a substring, so the tests depend on a problem text naming its key but not on the rest
// of its wording.
bool Mentions(const std::vector<std::string>& problems, std::string_view what) {
  for (const auto& p : problems) {
    if (p.find(what) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(AiConfig, TemplateHoldsEveryKeyAsAStringAndLoadsCleanly) {
  const std::string text = ReadTemplate();
  json::value v = json::parse(text);
  ASSERT_TRUE(v.is_object());
  for (const char* key : {"nThreads", "n_gpu_layers", "nCtx", "maxContexts", "maxTokens", "temperature",
                          "historyReserveTokens", "tsc", "qjhs", "zdzkkey", "zdzkkey2"}) {
    ASSERT_TRUE(v.as_object().contains(key)) << key;
  }
  // The template has to hold strings because the reader ignores other types: a bare 8 for nThreads
  // leaves the default in place, as a later test shows.
  for (const auto& kv : v.as_object()) EXPECT_TRUE(kv.value().is_string()) << kv.key();

  ConfigLoad load = ParseAiConfig(text);
  EXPECT_FALSE(load.defaults_only);
  // The streamed text is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(load.problems.empty()) << load.problems.front();
  EXPECT_FALSE(load.config.replySource.has_value());
  EXPECT_FALSE(load.config.zhaofindOk);
  EXPECT_EQ(load.config.allowedOrigins,
            (std::vector<std::string>{"https://www.goofish.com", "https://goofish.com"}));
}

// Covers empty text, text that is not JSON, JSON whose top level is no object, and an object that
// breaks off. Each must give the full defaults together with at least one problem.
TEST(AiConfig, UnusableFilesGiveDefaults) {
  for (const char* text : {"", "not json", "[1,2]", "\"text\"", "{\"nThreads\":"}) {
    ConfigLoad load = ParseAiConfig(text);
    EXPECT_TRUE(load.defaults_only) << text;
    EXPECT_FALSE(load.problems.empty()) << text;
    EXPECT_EQ(load.config.maxTokens, AiServiceConfig().maxTokens);
    EXPECT_EQ(load.config.allowedOrigins, AiServiceConfig().allowedOrigins);
  }
  ConfigLoad missing = LoadAiConfigFile("/nonexistent/ZorvAIMsg/config.json");
  EXPECT_TRUE(missing.defaults_only);
}

TEST(AiConfig, ValuesAreReadFromStringsAndABadKeyKeepsItsDefaultOnly) {
  // The text opens with a UTF-8 byte order mark, which must not make it unreadable. The values mix
  // good and bad ones, to show that a bad key loses only its own value.
  ConfigLoad load = ParseAiConfig(
      "\xEF\xBB\xBF{\"nThreads\":8,\"maxTokens\":\" 300tokens\",\"temperature\":\"0.250000\","
      "\"historyReserveTokens\":\"abc\",\"maxContexts\":\"-3\",\"tsc\":\"be brief\",\"qjhs\":\"no links\","
      "\"zhaofindReply\":\"OK\",\"unknown\":{}}");
  EXPECT_FALSE(load.defaults_only);
  EXPECT_EQ(load.config.nThreads, 4);  // a number, not a string
  // " 300tokens" is read as 300: leading blanks are skipped and the text after the digits is
  // dropped, without a problem being recorded.
  EXPECT_EQ(load.config.maxTokens, 300);
  EXPECT_DOUBLE_EQ(load.config.temperature, 0.25);
  EXPECT_EQ(load.config.historyReserveTokens, AiServiceConfig().historyReserveTokens);
  // "-3" does read as a number, but a negative count is turned down, so the default stays and the
  // key is listed as a problem.
  EXPECT_EQ(load.config.maxContexts, AiServiceConfig().maxContexts);
  EXPECT_EQ(load.config.tsc, "be brief");
  EXPECT_EQ(load.config.qjhs, "no links");
  EXPECT_TRUE(load.config.zhaofindOk);
  EXPECT_TRUE(Mentions(load.problems, "nThreads"));
  EXPECT_TRUE(Mentions(load.problems, "historyReserveTokens"));
  EXPECT_TRUE(Mentions(load.problems, "maxContexts"));
  EXPECT_FALSE(Mentions(load.problems, "maxTokens"));
}

TEST(AiConfig, ZhaofindAnswersOkOnlyForExactlyOk) {
  for (auto [value, ok] : std::vector<std::pair<const char*, bool>>{
           {"OK", true}, {"ok", false}, {"", false}, {"1", false}, {"OK ", false}}) {
    json::object o{{"zhaofindReply", value}};
    EXPECT_EQ(ParseAiConfig(json::serialize(o)).config.zhaofindOk, ok) << value;
  }
}

TEST(AiConfig, LeadingNumbersReadLikeAStandardConversion) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // Reading stops at the first character that cannot continue the number, so "4096.9" gives 4096
  // without rounding. No digits, a double sign or a value too large for int give no result, which
  // is distinct from zero.
  for (const Case& c : std::vector<Case>{{"4", 4},
                                         {"  12abc", 12},
                                         {"+8", 8},
                                         {"-1", -1},
                                         {"4096.9", 4096},
                                         {"abc", std::nullopt},
                                         {"", std::nullopt},
                                         {"+-3", std::nullopt},
                                         {"99999999999", std::nullopt}}) {
    EXPECT_EQ(ReadLeadingInt(c.text), c.value) << c.text;
  }
  EXPECT_EQ(ReadLeadingDouble("0.700000"), 0.7);
  EXPECT_EQ(ReadLeadingDouble(" 1e0x"), 1.0);
  EXPECT_EQ(ReadLeadingDouble("nan"), std::nullopt);
  EXPECT_EQ(ReadLeadingDouble("x1"), std::nullopt);
}

TEST(AiConfig, OriginListNeverTakesAWildcardOrNull) {
  std::vector<std::string> rejected;
  auto origins = ParseOriginList(
      "https://WWW.Goofish.com/, *  null,http://localhost:8080\nhttps://a.com/path ftp://b.com", &rejected);
  // Commas, blanks and line breaks all separate entries. An accepted origin is lower-cased and
  // loses its trailing slash; one with a path or with a scheme such as ftp goes to the rejected
  // list as written.
  EXPECT_EQ(origins, (std::vector<std::string>{"https://www.goofish.com", "http://localhost:8080"}));
  EXPECT_EQ(rejected, (std::vector<std::string>{"*", "null", "https://a.com/path", "ftp://b.com"}));

  ConfigLoad load = ParseAiConfig(R"({"allowedOrigins":"*"})");
  // A list with nothing usable stays empty and does not fall back to the marketplace origins,
  // which would allow pages the file did not name.
  EXPECT_TRUE(load.config.allowedOrigins.empty());
  EXPECT_TRUE(Mentions(load.problems, "allowedOrigins"));
}

TEST(AiConfig, AllowedOriginsFollowTheMarketDomainUnlessTheFileNamesThem) {
  struct Case {
    const char* file;
    const char* market_domain;
    std::vector<std::string> origins;
  };
  const std::vector<std::string> example{"https://www.market.example", "https://market.example"};
  for (const Case& c : std::vector<Case>{
           {"{}", "market.example", example},
           {R"({"allowedOrigins":""})", "market.example", example},
           {R"({"allowedOrigins":" , "})", "Market.Example", example},
           {R"({"allowedOrigins":""})", "www.market.example", example},
           {R"({"allowedOrigins":""})", " market.example\n", example},
           {"not json", "market.example", example},
           {R"({"allowedOrigins":"https://shop.test"})", "market.example", {"https://shop.test"}},
           {R"({"allowedOrigins":"*"})", "market.example", {}},  // named, but nothing usable
           {R"({"allowedOrigins":""})", "", {}},                 // no marketplace: no pages
           {R"({"allowedOrigins":""})", "market.example/path", {}},
           {R"({"allowedOrigins":""})", "market.example:8443", {}},
       }) {
    ConfigLoad load = ParseAiConfig(c.file);
    FollowMarketDomain(load.config, c.market_domain);
    EXPECT_EQ(load.config.allowedOrigins, c.origins) << c.file << " / " << c.market_domain;
  }
  // Before the setting is applied, the compiled-in marketplace.
  EXPECT_EQ(AiServiceConfig().allowedOrigins,
            MarketOrigins(ZorvWeb::Settings().Get(ZorvWeb::kSettingMarketDomain)));
  // Without this, the comparison above would also hold if both sides were empty.
  EXPECT_EQ(AiServiceConfig().allowedOrigins.size(), 2u);
}

TEST(AiConfig, ReplySourceMustBePlainHttpOnThisMachine) {
  struct Case {
    const char* url;
    bool accepted;
    const char* address;
    unsigned short port;
    const char* target;
  };
  for (const Case& c : std::vector<Case>{
           {"http://127.0.0.1:8080/v1/chat/completions", true, "127.0.0.1", 8080, "/v1/chat/completions"},
           {"http://localhost:11434/v1/chat/completions", true, "127.0.0.1", 11434, "/v1/chat/completions"},
           {"http://[::1]:9000/x?y=1", true, "::1", 9000, "/x?y=1"},
           {"http://127.0.0.2", true, "127.0.0.2", 80, "/"},
           {"https://127.0.0.1:8443/v1/chat/completions", false, "", 0, ""},
           {"http://10.0.0.5:8080/v1", false, "", 0, ""},
           {"http://api.example.com/v1", false, "", 0, ""},
           {"http://user:pw@127.0.0.1:8080/v1", false, "", 0, ""},
           {"http://127.0.0.1:0/v1", false, "", 0, ""},
           {"http://127.0.0.1:70000/v1", false, "", 0, ""},
           {"127.0.0.1:8080/v1", false, "", 0, ""},
       }) {
    std::string error;
    auto ep = ParseSourceUrl(c.url, &error);
    // An assertion and not an expectation, because the lines below dereference ep on the strength
    // of it.
    ASSERT_EQ(ep.has_value(), c.accepted) << c.url << ": " << error;
    if (!ep) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(ep->address, c.address) << c.url;
    EXPECT_EQ(ep->port, c.port) << c.url;
    EXPECT_EQ(ep->target, c.target) << c.url;
  }
  ConfigLoad https = ParseAiConfig(R"({"replyUrl":"https://127.0.0.1:8443/v1/chat/completions"})");
  EXPECT_FALSE(https.config.replySource.has_value());
  EXPECT_TRUE(Mentions(https.problems, "https"));
}
