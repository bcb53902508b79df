// The pure parts of qudo: its addresses and arguments, the SOCKS5 bytes, the request heads.

#include <gtest/gtest.h>

#include <bit>
#include <boost/beast/http/fields.hpp>
#include <map>

#include "qudo/http_head.h"
#include "qudo/options.h"
#include "qudo/proxy_url.h"
#include "qudo/socket_owner.h"
#include "qudo/socks5_codec.h"
#include "qudo/upstream_login.h"

namespace ZorvWeb::qudo {
namespace {

namespace http = boost::beast::http;

struct UrlCase {
  std::string text;
  bool ok;
  std::string host;
  uint16_t port;
  std::optional<std::string> user;
  std::optional<std::string> pass;
};

TEST(ProxyUrlTest, ParsesAddressesAndCredentials) {
  const std::vector<UrlCase> cases = {
      {"http://1.2.3.4:8080", true, "1.2.3.4", 8080, {}, {}},
      {"socks5://proxy.example:1080/", true, "proxy.example", 1080, {}, {}},
      {"http://[::1]:3128", true, "::1", 3128, {}, {}},
      {"http://u:p@1.2.3.4:80", true, "1.2.3.4", 80, "u", "p"},
      // What the program's own format produces: raw "@" and ":" inside the password.
      {"http://user:p@ss:w@rd@1.2.3.4:80", true, "1.2.3.4", 80, "user", "p@ss:w@rd"},
      {"http://us%40er:p%3A%25x@1.2.3.4:80", true, "1.2.3.4", 80, "us@er", "p:%x"},
      {"http://user@1.2.3.4:80", true, "1.2.3.4", 80, "user", ""},
      {"http://@1.2.3.4:80", true, "1.2.3.4", 80, {}, {}},
      {"http://1.2.3.4:0", true, "1.2.3.4", 0, {}, {}},
      {"ftp://1.2.3.4:21", false, "", 0, {}, {}},
      {"1.2.3.4:80", false, "", 0, {}, {}},
      {"http://1.2.3.4", false, "", 0, {}, {}},
      {"http://1.2.3.4:65536", false, "", 0, {}, {}},
      {"http://1.2.3.4:8x", false, "", 0, {}, {}},
      {"http://:80", false, "", 0, {}, {}},
      {"http://::1:80", false, "", 0, {}, {}},
      {"http://1.2.3.4:80/path", false, "", 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = ParseProxyUrl(c.text);
    ASSERT_EQ(std::holds_alternative<ProxyUrl>(parsed), c.ok);
    if (!c.ok) continue;
    const auto& url = std::get<ProxyUrl>(parsed);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    ASSERT_EQ(url.credentials.has_value(), c.user.has_value());
    if (c.user) {
      EXPECT_EQ(url.credentials->user, *c.user);
      EXPECT_EQ(url.credentials->pass, *c.pass);
    }
  }
}

TEST(ProxyUrlTest, ErrorsDoNotRepeatWhatMayBeAPassword) {
  for (const char* text : {"http://user:secret", "http://host:secret/", "http://[::1]:secret"}) {
    auto parsed = ParseProxyUrl(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
    EXPECT_EQ(std::get<std::string>(parsed).find("secret"), std::string::npos)
        << std::get<std::string>(parsed);
  }
}

TEST(ProxyUrlTest, PercentDecodeLeavesBrokenEscapesAlone) {
  EXPECT_EQ(PercentDecode("a%40b%3a"), "a@b:");
  EXPECT_EQ(PercentDecode("100%"), "100%");
  EXPECT_EQ(PercentDecode("%4"), "%4");
  EXPECT_EQ(PercentDecode("%zz%41"), "%zzA");
}

std::variant<Options, OptionsError> Parse(std::vector<std::string_view> args,
                                          std::map<std::string, std::string> env = {}) {
  return ParseOptions(args, [env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(OptionsTest, AcceptsTheProgramsCommandLine) {
  auto parsed = Parse({"-L", "socks5://127.0.0.1:9402", "-F", "socks5://10.0.0.2:1080"},
                      {{"QUDO_USER", "u"}, {"QUDO_PASS", "p:@x"}});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<OptionsError>(parsed).message;
  const auto& options = std::get<Options>(parsed);
  EXPECT_EQ(options.scheme, Scheme::Socks5);
  EXPECT_EQ(options.listen_host, "127.0.0.1");
  EXPECT_EQ(options.listen_port, 9402);
  EXPECT_EQ(options.upstream.host, "10.0.0.2");
  EXPECT_EQ(options.upstream.port, 1080);
  ASSERT_TRUE(options.upstream.credentials);
  EXPECT_EQ(options.upstream.credentials->pass, "p:@x");
}

TEST(OptionsTest, EnvironmentCredentialsWinOverTheAddress) {
  auto with_env = Parse({"-F", "http://a:b@1.2.3.4:80", "-L", "http://127.0.0.1:9400"},
                        {{"QUDO_USER", "env"}, {"QUDO_PASS", "pw"}});
  ASSERT_TRUE(std::holds_alternative<Options>(with_env));
  EXPECT_EQ(std::get<Options>(with_env).upstream.credentials->user, "env");
  auto without = Parse({"-F", "http://a:b@1.2.3.4:80", "-L", "http://127.0.0.1:9400"}, {{"QUDO_PASS", "pw"}});
  ASSERT_TRUE(std::holds_alternative<Options>(without));
  EXPECT_EQ(std::get<Options>(without).upstream.credentials->user, "a");
  auto none = Parse({"-F", "http://1.2.3.4:80", "-L", "http://127.0.0.1:9400"});
  ASSERT_TRUE(std::holds_alternative<Options>(none));
  EXPECT_FALSE(std::get<Options>(none).upstream.credentials);
}

// Credentials are there exactly when QUDO_USER is set, even to nothing: "ip|port||pass" is a login.
TEST(OptionsTest, ASetQudoUserMeansCredentialsEvenWhenEmpty) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<Credentials> expected;
  };
  const std::vector<Case> cases = {
      {{{"QUDO_USER", ""}, {"QUDO_PASS", "pw"}}, Credentials{"", "pw"}},
      {{{"QUDO_USER", ""}}, Credentials{"", ""}},
      {{{"QUDO_USER", "u"}}, Credentials{"u", ""}},
      {{{"QUDO_PASS", "pw"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = Parse({"-L", "http://127.0.0.1:9400", "-F", "http://1.2.3.4:80"}, c.env);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<OptionsError>(parsed).message;
    const auto& credentials = std::get<Options>(parsed).upstream.credentials;
    ASSERT_EQ(credentials.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(credentials->user, c.expected->user);
      EXPECT_EQ(credentials->pass, c.expected->pass);
    }
  }
}

TEST(OptionsTest, TimeoutsAndIpv6Upstreams) {
  auto parsed = Parse({"-L", "http://127.0.0.1:9400", "-F", "http://[::1]:3128", "-C", "250"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<OptionsError>(parsed).message;
  const auto& options = std::get<Options>(parsed);
  EXPECT_EQ(options.upstream.host, "::1");
  EXPECT_EQ(options.upstream.port, 3128);
  EXPECT_EQ(options.client_timeout, std::chrono::milliseconds(250));
  EXPECT_EQ(options.handshake_timeout, std::chrono::milliseconds(15000));
  auto defaults = Parse({"-L", "socks5://127.0.0.1:9400", "-F", "socks5://[2001:db8::7]:1080"});
  ASSERT_TRUE(std::holds_alternative<Options>(defaults));
  EXPECT_EQ(std::get<Options>(defaults).upstream.host, "2001:db8::7");
  EXPECT_EQ(std::get<Options>(defaults).client_timeout, std::chrono::seconds(30));
}

TEST(OptionsTest, RefusesWrongArguments) {
  const std::string long_name(256, 'u');
  const std::string longest(255, 'u');
  struct Case {
    std::vector<std::string_view> args;
    std::map<std::string, std::string> env;
    std::string message;
    OptionsError::Kind kind = OptionsError::BadArguments;
  };
  const std::vector<std::string_view> http{"-L", "http://127.0.0.1:9400", "-F", "http://1.2.3.4:80"};
  const std::vector<std::string_view> socks{"-L", "socks5://127.0.0.1:9400", "-F", "socks5://1.2.3.4:80"};
  constexpr auto kCredentials = OptionsError::BadCredentials;
  const std::vector<Case> cases = {
      {{"-L", "http://0.0.0.0:9400", "-F", "http://1.2.3.4:80"}, {}, "only a loopback address"},
      {{"-L", "http://192.168.1.5:9400", "-F", "http://1.2.3.4:80"}, {}, "only a loopback address"},
      {{"-L", "http://localhost:9400", "-F", "http://1.2.3.4:80"}, {}, "only a loopback address"},
      {{"-L", "http://127.0.0.1:9400", "-F", "socks5://1.2.3.4:80"}, {}, "same scheme"},
      {{"-L", "http://127.0.0.1:9400"}, {}, "missing -F"},
      {{"-F", "http://1.2.3.4:80"}, {}, "missing -L"},
      {{"-L", "http://127.0.0.1:9400", "-F"}, {}, "missing value"},
      {{"-L", "http://127.0.0.1:9400", "-F", "http://1.2.3.4:80", "-x"}, {}, "unknown argument"},
      {{"-L", "http://127.0.0.1:1", "-L", "http://127.0.0.1:2", "-F", "http://1.2.3.4:80"},
       {},
       "given twice"},
      {{"-L", "http://127.0.0.1:9400", "-F", "http://1.2.3.4:0"}, {}, "port 0"},
      {{"-L", "http://127.0.0.1:9400", "-F", "http://1.2.3.4:80", "-T", "0"}, {}, "-T"},
      {{"-L", "http://127.0.0.1:9400", "-F", "http://1.2.3.4:80", "-C", "x"}, {}, "-C"},
      {http, {{"QUDO_USER", "a:b"}}, "user name must not contain \":\"", kCredentials},
      {{"-L", "http://127.0.0.1:9400", "-F", "http://a%3Ab:c@1.2.3.4:80"},
       {},
       "must not contain",
       kCredentials},
      {socks, {{"QUDO_USER", long_name}, {"QUDO_PASS", "p"}}, "user name must be 1 to 255", kCredentials},
      {socks, {{"QUDO_USER", ""}, {"QUDO_PASS", "p"}}, "user name must be 1 to 255", kCredentials},
      {socks, {{"QUDO_USER", "u"}, {"QUDO_PASS", long_name}}, "password must be 1 to 255", kCredentials},
      {socks, {{"QUDO_USER", "u"}}, "password must be 1 to 255", kCredentials},
  };
  for (const auto& c : cases) {
    auto parsed = Parse(c.args, c.env);
    ASSERT_TRUE(std::holds_alternative<OptionsError>(parsed)) << c.message;
    const auto& error = std::get<OptionsError>(parsed);
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    EXPECT_EQ(error.kind, c.kind) << error.message;
  }
  EXPECT_TRUE(std::holds_alternative<Options>(Parse({"-L", "http://[::1]:9400", "-F", "http://1.2.3.4:80"})));
  EXPECT_TRUE(
      std::holds_alternative<Options>(Parse(socks, {{"QUDO_USER", longest}, {"QUDO_PASS", longest}})));
  EXPECT_TRUE(std::holds_alternative<Options>(Parse(http, {{"QUDO_USER", ""}, {"QUDO_PASS", "a:b"}})));
}

TEST(Socks5CodecTest, MessageLengthFollowsTheAddressType) {
  using socks5::LengthError;
  struct Case {
    std::vector<uint8_t> head;
    size_t total;
    std::optional<LengthError> error;
  };
  const std::vector<Case> cases = {
      {{5, 1, 0, 1, 10}, 10, {}},
      {{5, 1, 0, 4, 0}, 22, {}},
      {{5, 1, 0, 3, 9}, 16, {}},
      {{5, 1, 0, 3, 255}, 262, {}},
      {{5, 1, 0, 3, 0}, 0, LengthError::EmptyDomain},
      {{5, 1, 0, 2, 0}, 0, LengthError::BadAddressType},
      {{4, 1, 0, 1, 0}, 0, LengthError::BadVersion},
  };
  for (const auto& c : cases) {
    auto length = socks5::RequestOrReplyLength(c.head);
    EXPECT_EQ(length.error, c.error);
    if (!c.error) {
      EXPECT_EQ(length.total, c.total);
    }
  }
}

TEST(Socks5CodecTest, DescribesEachAddressType) {
  std::vector<uint8_t> ipv4{5, 1, 0, 1, 192, 168, 0, 9, 0x01, 0xBB};
  EXPECT_EQ(socks5::DescribeAddress(ipv4), "192.168.0.9:443");
  std::vector<uint8_t> domain{5, 1, 0, 3, 4, 'a', '.', 'c', 'n', 0, 80};
  EXPECT_EQ(socks5::DescribeAddress(domain), "a.cn:80");
  std::vector<uint8_t> ipv6{5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1F, 0x90};
  EXPECT_EQ(socks5::DescribeAddress(ipv6), "[::1]:8080");
  std::vector<uint8_t> cut{5, 1, 0, 3, 4, 'a'};
  EXPECT_EQ(socks5::DescribeAddress(cut), "?");
}

TEST(Socks5CodecTest, GreetingAndCredentials) {
  std::vector<uint8_t> greeting{5, 2, 0, 2};
  EXPECT_EQ(socks5::GreetingLength(greeting), 4u);
  EXPECT_TRUE(socks5::OffersMethod(greeting, socks5::kMethodNoAuth));
  std::vector<uint8_t> user_pass_only{5, 1, 2};
  EXPECT_FALSE(socks5::OffersMethod(user_pass_only, socks5::kMethodNoAuth));
  std::vector<uint8_t> no_methods{5, 0};
  EXPECT_FALSE(socks5::GreetingLength(no_methods));
  std::vector<uint8_t> socks4{4, 1};
  EXPECT_FALSE(socks5::GreetingLength(socks4));

  auto auth = socks5::BuildUserPassRequest({"u@", "p:w"});
  EXPECT_EQ(auth, (std::vector<uint8_t>{1, 2, 'u', '@', 3, 'p', ':', 'w'}));
  auto empty_pass = socks5::BuildUserPassRequest({"u", ""});
  EXPECT_EQ(empty_pass, (std::vector<uint8_t>{1, 1, 'u', 0}));
}

TEST(HttpHeadTest, BasicAuthorizationAndItsPlaceInTheHead) {
  EXPECT_EQ(BasicProxyAuthorization({"Aladdin", "open sesame"}), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(BasicProxyAuthorization({"a", "b:c@d"}), "Basic YTpiOmNAZA==");

  http::fields fields;
  fields.insert(http::field::proxy_authorization, "Basic client");
  fields.insert(http::field::proxy_authorization, "Basic second");
  SetProxyAuthorization(fields, std::string("Basic ours"));
  EXPECT_EQ(fields.count(http::field::proxy_authorization), 1u);
  EXPECT_EQ(fields[http::field::proxy_authorization], "Basic ours");
  // Without ours to send, the client's own never travel on: they were meant for us.
  http::fields client_only;
  client_only.insert(http::field::proxy_authorization, "Basic client");
  SetProxyAuthorization(client_only, std::nullopt);
  EXPECT_EQ(client_only.count(http::field::proxy_authorization), 0u);
  EXPECT_EQ(BasicProxyAuthorization({"", "pw"}), "Basic OnB3");
}

TEST(UpstreamLoginTest, CredentialsOnlyOnceAsked) {
  UpstreamLogin none(std::nullopt);
  EXPECT_FALSE(none.CanAnswerChallenge());
  none.Asked();
  EXPECT_FALSE(none.Authorization());

  UpstreamLogin login(Credentials{"Aladdin", "open sesame"});
  EXPECT_TRUE(login.CanAnswerChallenge());
  EXPECT_FALSE(login.Authorization());
  login.Asked();
  EXPECT_FALSE(login.CanAnswerChallenge());
  EXPECT_EQ(login.Authorization(), std::optional<std::string>("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
}

TEST(SocketOwnerTest, ReadsTheKernelsSocketTableLines) {
  namespace ip = boost::asio::ip;
  using tcp = ip::tcp;
  const std::string heading =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode";
  // 127.0.0.1 is stored as the bytes 7F 00 00 01; the kernel prints each 32-bit word as this
  // machine reads it, so the text depends on the byte order.
  const bool little = std::endian::native == std::endian::little;
  const std::string loopback4 = little ? "0100007F" : "7F000001";
  const std::string loopback6 =
      little ? "00000000000000000000000001000000" : "00000000000000000000000000000001";
  const std::string mapped6 =
      little ? "0000000000000000FFFF00000100007F" : "00000000000000000000FFFF7F000001";
  struct Case {
    std::string line;
    bool ok;
    tcp::endpoint local;
    tcp::endpoint remote;
    unsigned state;
    uid_t uid;
  };
  const std::vector<Case> cases = {
      {"   0: " + loopback4 +
           ":1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4711 1",
       true, tcp::endpoint(ip::make_address("127.0.0.1"), 8080),
       tcp::endpoint(ip::make_address("0.0.0.0"), 0), 10, 1000},
      {"  12: " + loopback4 + ":D431 " + loopback4 +
           ":1F90 01 00000000:00000000 00:00000000 00000000     0        0 4712 1 0000000000000000 20 4 30 "
           "10 -1",
       true, tcp::endpoint(ip::make_address("127.0.0.1"), 54321),
       tcp::endpoint(ip::make_address("127.0.0.1"), 8080), 1, 0},
      {"   3: " + loopback6 + ":0050 " + mapped6 +
           ":C000 06 00000000:00000000 03:00001234 00000000 65534 0 0 3",
       true, tcp::endpoint(ip::make_address("::1"), 80),
       tcp::endpoint(ip::make_address("::ffff:127.0.0.1"), 49152), 6, 65534},
      {heading, false, {}, {}, 0, 0},
      {"", false, {}, {}, 0, 0},
      {"   0: 0100007:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 1",
       false,
       {},
       {},
       0,
       0},
      {"   0: " + loopback4 + ":1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  -1 0 1",
       false,
       {},
       {},
       0,
       0},
      {"   0: " + loopback4 + ":1F90 00000000:0000", false, {}, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto entry = ParseSocketTableLine(c.line);
    ASSERT_EQ(entry.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(entry->local, c.local);
    EXPECT_EQ(entry->remote, c.remote);
    EXPECT_EQ(entry->state, c.state);
    EXPECT_EQ(entry->uid, c.uid);
  }
}

TEST(SocketOwnerTest, FindsTheFarEndNotOurOwnSocket) {
  namespace ip = boost::asio::ip;
  using tcp = ip::tcp;
  const bool little = std::endian::native == std::endian::little;
  const std::string lo = little ? "0100007F" : "7F000001";
  auto line = [&](int sl, const std::string& local, const std::string& remote, const char* state, int uid) {
    return std::to_string(sl) + ": " + local + " " + remote + " " + state +
           " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) + " 0 1 1\n";
  };
  // Our listener on :8080 (uid 1000), our accepted socket (uid 1000), a client from another user
  // (uid 1001) on port 0xC001, an old connection from the same port in TIME_WAIT (shown as uid 0).
  std::string table =
      "  sl  local_address rem_address   st ...\n" + line(0, lo + ":1F90", "00000000:0000", "0A", 1000) +
      line(1, lo + ":1F90", lo + ":C001", "01", 1000) + line(2, lo + ":C001", lo + ":1F90", "06", 0) +
      line(3, lo + ":C001", lo + ":1F90", "01", 1001);
  tcp::endpoint us(ip::make_address("127.0.0.1"), 8080);
  EXPECT_EQ(FindPeerOwner(table, us, tcp::endpoint(ip::make_address("127.0.0.1"), 0xC001)),
            std::optional<uid_t>(1001));
  // The far end seen through an IPv6 socket is the same socket.
  EXPECT_EQ(FindPeerOwner(table, tcp::endpoint(ip::make_address("::ffff:127.0.0.1"), 8080),
                          tcp::endpoint(ip::make_address("::ffff:127.0.0.1"), 0xC001)),
            std::optional<uid_t>(1001));
  EXPECT_EQ(FindPeerOwner(table, us, tcp::endpoint(ip::make_address("127.0.0.1"), 0xC002)), std::nullopt);
}

TEST(HttpHeadTest, DestinationOfARequest) {
  EXPECT_EQ(RequestDestination(http::verb::connect, "example.com:443"), "example.com:443");
  EXPECT_EQ(RequestDestination(http::verb::get, "http://example.com/a?b"), "example.com:80");
  EXPECT_EQ(RequestDestination(http::verb::get, "HTTP://example.com:8080"), "example.com:8080");
  EXPECT_EQ(RequestDestination(http::verb::post, "http://[::1]/x"), "[::1]:80");
  EXPECT_EQ(RequestDestination(http::verb::post, "http://[::1]:81/x"), "[::1]:81");
  EXPECT_EQ(RequestDestination(http::verb::get, "http://u:p@h:1/"), "h:1");
  EXPECT_EQ(RequestDestination(http::verb::get, "/origin-form"), "");
  for (const char* broken : {"http://[::/api", "http://[::1/x", "http://h:/x", "http://h:8a/", "http://[::1]x/", "http://:80/"}) {
    EXPECT_EQ(RequestDestination(http::verb::get, broken), "") << broken;
  }
}

}  // namespace
}  // namespace ZorvWeb::qudo
