/*
 * Plays the server towards the client, then the client towards the upstream, and copies bytes
 * between the two only after both handshakes. The client's request is read in full before the
 * upstream is contacted; its bytes are sent on unchanged, and on success the upstream's reply goes
 * back the same way. The helpers hand transfer errors back as values, so a failing step is tested
 * where it happens and ends the session there.
 */
#include "qudo/socks_session.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <vector>

#include "qudo/socks5_codec.h"

namespace ZorvWeb::qudo {

namespace asio = boost::asio;
using socks5::Reply;

namespace {

// Both return the error of the transfer, none on success.
asio::awaitable<boost::system::error_code> ReadExactly(Stream& stream, std::vector<uint8_t>& into,
                                                       size_t total) {
  // total counts the bytes already in the vector: with 2 held and a total of 4, two more are read
  // to offset 2. After a failed read the vector still has the full size, so its size does not tell
  // how much arrived.
  size_t have = into.size();
  if (have >= total) co_return boost::system::error_code();
  into.resize(total);
  auto [ec, n] = co_await asio::async_read(stream, asio::buffer(into.data() + have, total - have), kUseTuple);
  co_return ec;
}

// Takes a reference, so the bytes must live until the write ends. A temporary in the caller's
// co_await expression does, because it lasts to the end of that full expression.
asio::awaitable<boost::system::error_code> WriteAll(Stream& stream, const std::vector<uint8_t>& bytes) {
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(bytes), kUseTuple);
  co_return ec;
}

std::string Reason(const boost::system::error_code& ec) {
  if (ec == boost::beast::error::timeout) return "no answer within the time limit";
  if (ec == asio::error::eof) return "closed by the upstream";
  return ec.message();
}

// The reply is written before the close, and its result is ignored because the connection ends
// either way.
asio::awaitable<void> Fail(Stream& client, Reply code) {
  co_await WriteAll(client, socks5::BuildReply(code));
  CloseQuietly(client);
}

// Reads a whole request or reply (VER CMD|REP RSV ATYP ADDR PORT).
asio::awaitable<std::optional<socks5::LengthError>> ReadMessage(Stream& stream, std::vector<uint8_t>& message,
                                                                boost::system::error_code& io_error) {
  // There are two ways to fail: io_error for the transfer and the returned value for a bad length.
  // The caller must test both, since nullopt also comes back after a failed read.
  message.clear();
  io_error = co_await ReadExactly(stream, message, socks5::kMessageHead);
  if (io_error) co_return std::nullopt;
  // The address has a varying size, so the head is read first and the full length is worked out
  // from it.
  auto length = socks5::RequestOrReplyLength(message);
  if (length.error) co_return length.error;
  io_error = co_await ReadExactly(stream, message, length.total);
  co_return std::nullopt;
}

// The upstream side of the handshake; returns the upstream's reply to the request, or a reason.
asio::awaitable<std::string> UpstreamHandshake(Stream& upstream, const Options& options,
                                               const std::vector<uint8_t>& request,
                                               std::vector<uint8_t>& reply) {
  const auto& credentials = options.upstream.credentials;
  if (auto ec = co_await WriteAll(upstream, socks5::BuildGreeting(credentials.has_value()))) {
    co_return "greeting: " + Reason(ec);
  }
  std::vector<uint8_t> choice;
  if (auto ec = co_await ReadExactly(upstream, choice, 2)) co_return "greeting: " + Reason(ec);
  if (choice[0] != socks5::kVersion) co_return "not a SOCKS5 proxy";
  // Two pairings pass: credentials with user/password, or no credentials with no authentication.
  // An upstream that picks no authentication although credentials are set is refused too.
  if (choice[1] == socks5::kMethodUserPass && credentials) {
    if (auto ec = co_await WriteAll(upstream, socks5::BuildUserPassRequest(*credentials))) {
      co_return "authentication: " + Reason(ec);
    }
    std::vector<uint8_t> status;
    if (auto ec = co_await ReadExactly(upstream, status, 2)) co_return "authentication: " + Reason(ec);
    if (status[1] != 0x00) co_return "user name or password rejected";
  } else if (choice[1] != socks5::kMethodNoAuth || credentials) {
    co_return credentials ? "user/password authentication not accepted"
                          : "the upstream requires authentication";
  }
  if (auto ec = co_await WriteAll(upstream, request)) co_return "request: " + Reason(ec);
  boost::system::error_code io_error;
  auto bad = co_await ReadMessage(upstream, reply, io_error);
  if (io_error) co_return "request: " + Reason(io_error);
  if (bad) co_return "malformed reply";
  // An empty text means a well-formed reply arrived, not that the upstream agreed; the caller
  // still looks at the reply code.
  co_return std::string();
}

}  // namespace

// The session owns client, so a plain co_return closes it through the destructor; context and
// record are references and must outlive the coroutine.
asio::awaitable<void> RunSocksSession(Stream client, const SessionContext& context,
                                      ConnectionRecord& record) {
  const Options& options = context.options;
  // The handshake has the client timeout; until the request is in, this client may also be closed
  // to make room for a new one when descriptors run out.
  auto watch = context.watches.Watch(client);
  watch->WaitForHead();
  // Not renewed until the upstream's part is over: greeting, choice and request share this one
  // deadline.
  client.expires_after(options.client_timeout);
  std::vector<uint8_t> greeting;
  if (co_await ReadExactly(client, greeting, 2)) {
    record.result = "closed before a greeting";
    co_return;
  }
  auto greeting_length = socks5::GreetingLength(greeting);
  if (!greeting_length || co_await ReadExactly(client, greeting, *greeting_length)) {
    record.result = "bad greeting";
    CloseQuietly(client);
    co_return;
  }
  if (!socks5::OffersMethod(greeting, socks5::kMethodNoAuth)) {
    record.result = "client offers no usable method";
    const std::vector<uint8_t> refusal{socks5::kVersion, socks5::kMethodNoneAcceptable};
    co_await WriteAll(client, refusal);
    CloseQuietly(client);
    co_return;
  }
  const std::vector<uint8_t> choice{socks5::kVersion, socks5::kMethodNoAuth};
  if (co_await WriteAll(client, choice)) co_return;

  std::vector<uint8_t> request;
  boost::system::error_code io_error;
  auto bad = co_await ReadMessage(client, request, io_error);
  if (io_error) {
    record.result = "closed before a request";
    co_return;
  }
  if (bad) {
    record.result = "bad request";
    co_await Fail(client, *bad == socks5::LengthError::BadAddressType ? Reply::AddressTypeNotSupported
                                                                      : Reply::GeneralFailure);
    co_return;
  }
  watch->HeadArrived();
  // Recorded before the command is checked, so a refused command still shows its destination.
  record.destination = socks5::DescribeAddress(request);
  if (request[1] != socks5::kCommandConnect) {
    record.result = "command not supported";
    co_await Fail(client, Reply::CommandNotSupported);
    co_return;
  }

  Stream upstream(co_await asio::this_coro::executor);
  std::string upstream_name = HostPort(options.upstream.host, options.upstream.port);
  std::string error = co_await ConnectUpstream(upstream, options.upstream, options.handshake_timeout,
                                               [&context] { return context.watches.CloseLongestWaiting(); });
  std::vector<uint8_t> reply;
  if (error.empty()) {
    // The connect's deadline still runs: the whole upstream handshake shares it.
    error = co_await UpstreamHandshake(upstream, options, request, reply);
  }
  client.expires_after(options.client_timeout);  // the answer below gets its own time
  if (!error.empty()) {
    record.result = "upstream " + upstream_name + ": " + error;
    CloseQuietly(upstream);
    co_await Fail(client, Reply::GeneralFailure);
    co_return;
  }
  if (reply[1] != static_cast<uint8_t>(Reply::Succeeded)) {
    record.result = "upstream refused with reply " + std::to_string(reply[1]);
    CloseQuietly(upstream);
    // The upstream's code is passed on in a newly built reply; the bytes it sent are forwarded
    // only on success.
    co_await Fail(client, static_cast<Reply>(reply[1]));
    co_return;
  }
  if (co_await WriteAll(client, reply)) {
    CloseQuietly(upstream);
    co_return;
  }
  co_await RelayBoth(client, upstream, record);
  record.result = "ok";
  CloseQuietly(client);
  CloseQuietly(upstream);
}

}  // namespace ZorvWeb::qudo
