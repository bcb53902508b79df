/*
 * Drives HttpGet and HttpRequest over TLS against a local scripted server whose certificates are
 * made during the test. A test picks a reply script and an identity, makes the call, then checks
 * the returned text and often what the server recorded: request bytes, server names, connection
 * count. The failures tested here all come back as an empty string, so those records tell at which
 * stage a call ended. The CA file given to SetHttpExtraCaFile stays in force between calls, so it
 * is set before a request and cleared afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "loopback_server.h"
#include "test_pki.h"
#include "tool/http/http_client.h"

namespace ZorvWeb {
namespace {

using testing::LoopbackServer;
using testing::PlainResponse;
using testing::ServerMode;
using testing::ServerScript;
using testing::TestPki;
using testing::TlsIdentity;
using testing::Validity;

// Compared byte for byte with the User-Agent header the client sends, so a change of that header
// in the client has to be repeated here.
constexpr char kBrowserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/137.0.0.0 Safari/537.36";

ServerScript Reply(std::string response) { return ServerScript{ServerMode::kReply, std::move(response)}; }

// pki_ is built before SetUp and destroyed after TearDown, so the CA file exists for as long as
// the client is pointed at it.
class HttpTlsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetHttpExtraCaFile(pki_.ca_file()); }
  void TearDown() override { SetHttpExtraCaFile(""); }
  TestPki pki_;
};

TEST_F(HttpTlsTest, AddressCertificateIsVerifiedAndSentWithoutServerName) {
  LoopbackServer server(Reply(PlainResponse("secure")), pki_.Issue({"IP:127.0.0.1"}));
  EXPECT_EQ(HttpGet(server.Url("127.0.0.1", "/v?k=1")), "secure");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], std::string("GET /v?k=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: ") +
                                      kBrowserAgent + "\r\n\r\n");
  // An address is not sent as a server name, and the server records the missing name as an empty
  // string. Name and request are both stored before the reply is written, so they are there once
  // HttpGet has returned the body.
  EXPECT_EQ(server.server_names(), std::vector<std::string>{""});
}

TEST_F(HttpTlsTest, NameCertificateIsVerifiedAndTheNameSentAsServerName) {
  LoopbackServer server(Reply(PlainResponse("named")), pki_.Issue({"DNS:localhost"}));
  EXPECT_EQ(HttpGet(server.Url("localhost")), "named");
  EXPECT_EQ(server.server_names(), std::vector<std::string>{"localhost"});
}

TEST_F(HttpTlsTest, PostCarriesTypeLengthHostAndBrowserAgent) {
  // The body is one chunk of 2 bytes followed by the zero-length chunk that ends it; none of that
  // framing may reach the caller.
  LoopbackServer server(Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nOK\r\n0\r\n\r\n"),
                        pki_.Issue({"IP:127.0.0.1"}));
  // The method is passed in lower case and must go out as POST.
  EXPECT_EQ(HttpRequest(server.Url(), "post", "key=k_10000&value=W10=", "application/x-www-form-urlencoded"),
            "OK");
  ASSERT_EQ(server.requests().size(), 1u);
  // The whole request is compared as one string, so header order counts too. Content-Length is 22:
  // key=k_10000 takes 11 bytes, the ampersand 1 and value=W10= 10.
  EXPECT_EQ(server.requests()[0],
            std::string("POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: 22\r\nHost: 127.0.0.1\r\nUser-Agent: ") +
                kBrowserAgent + "\r\n\r\nkey=k_10000&value=W10=");
}

// One certificate the client must refuse. validity has no effect when self_signed is set, because
// SelfSigned uses the default period.
struct RejectCase {
  std::string name;
  std::vector<std::string> alt_names;
  Validity validity;
  bool self_signed;
  std::string host;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class HttpTlsRejectTest : public HttpTlsTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(HttpTlsRejectTest, HandshakeFailsAndNoRequestIsSent) {
  const auto& c = GetParam();
  TlsIdentity identity =
      c.self_signed ? TestPki::SelfSigned(c.alt_names) : pki_.Issue(c.alt_names, c.validity);
  LoopbackServer server(Reply(PlainResponse("must not be read")), identity);
  EXPECT_EQ(HttpGet(server.Url(c.host)), "");
  // An empty result could also come from an HTTP error; the empty request list shows that the
  // client stopped before sending anything.
  EXPECT_TRUE(server.requests().empty());
}

// Each case breaks one condition and keeps the others good. An empty Validity runs from one hour
// ago to one day ahead; Expired ended a day ago and NotYetValid starts in a day. SelfSigned lists
// both the address and the name, so only its unknown signer can cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpTlsRejectTest,
    ::testing::Values(RejectCase{"NameCertificateAskedByAddress", {"DNS:localhost"}, {}, false, "127.0.0.1"},
                      RejectCase{"AddressCertificateAskedByName", {"IP:127.0.0.1"}, {}, false, "localhost"},
                      RejectCase{"OtherName", {"DNS:example.test", "IP:127.0.0.2"}, {}, false, "127.0.0.1"},
                      RejectCase{"Expired", {"IP:127.0.0.1"}, {-2 * 86400, -86400}, false, "127.0.0.1"},
                      RejectCase{"NotYetValid", {"IP:127.0.0.1"}, {86400, 2 * 86400}, false, "127.0.0.1"},
                      RejectCase{"SelfSigned", {"IP:127.0.0.1", "DNS:localhost"}, {}, true, "127.0.0.1"}),
    [](const auto& info) { return info.param.name; });

TEST(HttpTlsTrustTest, OurCaIsNotTrustedUnlessAdded) {
  TestPki pki;
  LoopbackServer server(Reply(PlainResponse("x")), pki.Issue({"IP:127.0.0.1"}));
  // Server and certificate stay the same for both calls, so the added CA file alone turns the
  // failure into a success.
  SetHttpExtraCaFile("");
  EXPECT_EQ(HttpGet(server.Url()), "");
  SetHttpExtraCaFile(pki.ca_file());
  EXPECT_EQ(HttpGet(server.Url()), "x");
  SetHttpExtraCaFile("");
}

TEST(HttpTlsTrustTest, UnreadableExtraCaFileFailsClosed) {
  TestPki pki;
  LoopbackServer server(Reply(PlainResponse("x")), pki.Issue({"IP:127.0.0.1"}));
  SetHttpExtraCaFile((pki.folder() / "missing.pem").string());
  EXPECT_EQ(HttpGet(server.Url()), "");
  // The client gives up on the missing CA file before it connects at all.
  EXPECT_EQ(server.connections(), 0);
  SetHttpExtraCaFile("");
}

TEST_F(HttpTlsTest, ServerThatNeverHandshakesIsAbandonedAfterThreeSeconds) {
  LoopbackServer server(ServerScript{ServerMode::kSilentAtStart, ""}, pki_.Issue({"IP:127.0.0.1"}));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HttpGet(server.Url()), "");
  auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound sits 100 ms under the three seconds; a client that failed at once for another
  // reason would be caught here.
  EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
  EXPECT_LT(elapsed, std::chrono::seconds(30));  // safety net only
  // The server counts a connection on accept, before any handshake, so 1 also means that the
  // client did not try again.
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(HttpTlsTest, ErrorStatusOverTlsGivesEmpty) {
  LoopbackServer server(Reply(PlainResponse("denied", "403 Forbidden")), pki_.Issue({"IP:127.0.0.1"}));
  EXPECT_EQ(HttpGet(server.Url()), "");
  // The request did arrive, so the empty result comes from the 403 and not from the handshake.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpTlsTest, OversizedBodyOverTlsGivesEmpty) {
  // The body is 8388609 bytes, one more than 8 MiB, and Content-Length announces that size.
  LoopbackServer server(Reply(PlainResponse(std::string(8 * 1024 * 1024 + 1, 'z'))),
                        pki_.Issue({"IP:127.0.0.1"}));
  EXPECT_EQ(HttpGet(server.Url()), "");
}

TEST_F(HttpTlsTest, BodyIsReturnedWhenThePeerNeverAnswersTheCloseNotification) {
  // In this mode the server never reaches its own TLS shutdown, so the client has to finish on
  // Content-Length, here 4, without waiting for the stream to end.
  LoopbackServer server(ServerScript{ServerMode::kReplyKeepOpen, PlainResponse("kept")},
                        pki_.Issue({"IP:127.0.0.1"}));
  EXPECT_EQ(HttpGet(server.Url()), "kept");
}

}  // namespace
}  // namespace ZorvWeb
