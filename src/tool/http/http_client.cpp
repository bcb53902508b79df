#include "tool/http/http_client.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "tool/http/http_url.h"
#include "tool/text_encoding.h"

namespace ZorvWeb {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto kExchangeLimit = std::chrono::seconds(3);
constexpr auto kCloseNotifyGrace = std::chrono::milliseconds(250);
constexpr std::uint32_t kHeaderLimit = 8192;
constexpr std::uint64_t kBodyLimit = 8 * 1024 * 1024;
constexpr char kTlsUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/137.0.0.0 Safari/537.36";
constexpr char kPlainUserAgent[] = "ZorvWeb";
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

std::mutex extra_ca_mutex;
std::string extra_ca_file;

std::string ExtraCaFile() {
  std::lock_guard lock(extra_ca_mutex);
  return extra_ca_file;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A host is written into the Host field; control bytes or blanks there would let the URL add
// fields of its own, and no resolvable name holds them.
bool IsSafeHost(std::string_view host) {
  for (unsigned char c : host) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

struct Outcome {
  bool ok = false;
  unsigned status = 0;
  std::string body;
  std::string error;  // why it failed; never holds the target or a body
};

struct ResolveState {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  boost::system::error_code error;
  std::vector<tcp::endpoint> endpoints;
};

// The system resolver cannot be cancelled, so it runs on a thread of its own that the call may
// leave behind at the deadline; the thread then finishes alone and frees the shared state.
bool Resolve(const std::string& host, const std::string& port, Clock::time_point deadline,
             std::vector<tcp::endpoint>& endpoints, std::string& error) {
  boost::system::error_code ec;
  asio::ip::address address = asio::ip::make_address(host, ec);
  if (!ec) {
    unsigned number = 0;
    auto [end, parse_ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (parse_ec != std::errc() || end != port.data() + port.size() || number > 65535) {
      error = "port out of range";
      return false;
    }
    endpoints.emplace_back(address, static_cast<unsigned short>(number));
    return true;
  }

  auto state = std::make_shared<ResolveState>();
  std::thread([state, host, port] {
    std::vector<tcp::endpoint> found;
    boost::system::error_code resolve_ec;
    try {
      asio::io_context ioc;
      tcp::resolver resolver(ioc);
      auto results = resolver.resolve(host, port, resolve_ec);
      for (const auto& entry : results) found.push_back(entry.endpoint());
    } catch (...) {
      found.clear();
      resolve_ec = asio::error::no_memory;
    }
    std::lock_guard lock(state->mutex);
    state->error = resolve_ec;
    state->endpoints = std::move(found);
    state->done = true;
    state->done_cv.notify_all();
  }).detach();

  std::unique_lock lock(state->mutex);
  if (!state->done_cv.wait_until(lock, deadline, [&] { return state->done; })) {
    error = "name resolution timed out";
    return false;
  }
  if (state->error || state->endpoints.empty()) {
    error = "name resolution failed: " + state->error.message();
    return false;
  }
  endpoints = std::move(state->endpoints);
  return true;
}

http::request<http::string_body> BuildRequest(const HttpUrl& url, const std::string& method,
                                              const std::string& body, const std::string& content_type) {
  const bool post = EqualsIgnoreCase(method, "POST");
  http::request<http::string_body> req{post ? http::verb::post : http::verb::get, url.target, 11};
  // Fields go out in the order they are set.
  if (post) {
    req.set(http::field::content_type, content_type);
    req.set(http::field::content_length, std::to_string(body.size()));
    req.body() = body;
  }
  req.set(http::field::host, url.host);
  req.set(http::field::user_agent, url.scheme == "https" ? kTlsUserAgent : kPlainUserAgent);
  return req;
}

template <class Stream>
asio::awaitable<void> Converse(Stream& stream, http::request<http::string_body>& req, Outcome& out) {
  auto [write_ec, written] = co_await http::async_write(stream, req, kAwait);
  if (write_ec) {
    out.error = "write: " + write_ec.message();
    co_return;
  }
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.header_limit(kHeaderLimit);
  parser.body_limit(kBodyLimit);
  // The parser bounds the start line and the fields each on their own, so the whole header part
  // is measured here.
  auto [header_ec, header_bytes] = co_await http::async_read_header(stream, buffer, parser, kAwait);
  if (header_ec) {
    out.error = "read header: " + header_ec.message();
    co_return;
  }
  if (header_bytes > kHeaderLimit) {
    out.error = "header part over the limit";
    co_return;
  }
  auto [read_ec, read] = co_await http::async_read(stream, buffer, parser, kAwait);
  if (read_ec) {
    out.error = "read: " + read_ec.message();
    co_return;
  }
  out.status = parser.get().result_int();
  out.body = std::move(parser.get().body());
  out.ok = true;
}

asio::awaitable<void> PlainExchange(const std::vector<tcp::endpoint>& endpoints,
                                    http::request<http::string_body>& req, Clock::time_point deadline,
                                    Outcome& out) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  stream.expires_at(deadline);  // holds for every later operation on the stream
  auto [connect_ec, endpoint] = co_await stream.async_connect(endpoints, kAwait);
  if (connect_ec) {
    out.error = "connect: " + connect_ec.message();
    co_return;
  }
  co_await Converse(stream, req, out);
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream.socket().close(ignored);
}

// Host-name check and server name: an address literal is matched against the certificate's IP
// entries and sent without a server name, which may only carry DNS names.
bool PrepareTls(SSL* ssl, const std::string& host, std::string& error) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  if (!ec) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
      error = "cannot set the address to verify";
      return false;
    }
    return true;
  }
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (SSL_set1_host(ssl, host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
    error = "cannot set the host name to verify";
    return false;
  }
  return true;
}

asio::awaitable<void> TlsExchange(const std::vector<tcp::endpoint>& endpoints, ssl::context& tls,
                                  const std::string& host, http::request<http::string_body>& req,
                                  Clock::time_point deadline, Outcome& out) {
  ssl::stream<beast::tcp_stream> stream(co_await asio::this_coro::executor, tls);
  if (!PrepareTls(stream.native_handle(), host, out.error)) co_return;
  auto& tcp_layer = beast::get_lowest_layer(stream);
  tcp_layer.expires_at(deadline);
  auto [connect_ec, endpoint] = co_await tcp_layer.async_connect(endpoints, kAwait);
  if (connect_ec) {
    out.error = "connect: " + connect_ec.message();
    co_return;
  }
  auto [handshake_ec] = co_await stream.async_handshake(ssl::stream_base::client, kAwait);
  if (handshake_ec) {
    out.error = "TLS handshake: " + handshake_ec.message();
    if (long verify = SSL_get_verify_result(stream.native_handle()); verify != X509_V_OK) {
      out.error += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
    }
    co_return;
  }
  co_await Converse(stream, req, out);
  // The close notification is sent; the peer's answer is not needed, so waiting for it is cut
  // short. After a failed exchange the peer may still be sending: the connection is just dropped.
  if (out.ok) {
    tcp_layer.expires_at(std::min(deadline, Clock::now() + kCloseNotifyGrace));
    co_await stream.async_shutdown(kAwait);
  }
  boost::system::error_code ignored;
  tcp_layer.socket().close(ignored);
}

std::optional<ssl::context> MakeTlsContext(std::string& error) {
  ssl::context tls(ssl::context::tls_client);
  boost::system::error_code ec;
  tls.set_default_verify_paths(ec);
  if (ec) {
    error = "system trust store: " + ec.message();
    return std::nullopt;
  }
  if (std::string extra = ExtraCaFile(); !extra.empty()) {
    tls.load_verify_file(extra, ec);
    if (ec) {
      error = "extra CA file: " + ec.message();
      return std::nullopt;
    }
  }
  tls.set_verify_mode(ssl::verify_peer);
  return tls;
}

Outcome Exchange(const HttpUrl& url, const std::string& method, const std::string& body,
                 const std::string& content_type, Clock::time_point deadline) {
  Outcome out;
  if (!IsSafeHost(url.host)) {
    out.error = "host holds blanks or control characters";
    return out;
  }
  std::vector<tcp::endpoint> endpoints;
  if (!Resolve(url.host, url.port, deadline, endpoints, out.error)) return out;

  auto req = BuildRequest(url, method, body, content_type);
  asio::io_context ioc;  // this call's own; nothing else runs on it
  std::exception_ptr failure;
  auto done = [&failure](std::exception_ptr e) { failure = e; };
  std::optional<ssl::context> tls;
  if (url.scheme == "https") {
    tls = MakeTlsContext(out.error);
    if (!tls) return out;
    asio::co_spawn(ioc, TlsExchange(endpoints, *tls, url.host, req, deadline, out), done);
  } else {
    asio::co_spawn(ioc, PlainExchange(endpoints, req, deadline, out), done);
  }
  ioc.run();
  if (failure) std::rethrow_exception(failure);
  return out;
}

std::string ElapsedText(Clock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return std::to_string(ms) + " ms";
}

}  // namespace

std::string HttpRequest(const std::string& url, const std::string& method, const std::string& body,
                        const std::string& contentType) {
  const auto start = Clock::now();
  const std::string verb = EqualsIgnoreCase(method, "POST") ? "POST" : "GET";
  auto parsed = ParseHttpUrl(url);
  if (!parsed) {
    platform::LogWarning("http", verb + " refused: the address is not an http or https URL");
    return "";
  }
  // Only the host goes into the log: paths and queries may carry keys.
  const std::string who = verb + " " + parsed->scheme + "://" + parsed->host + ":" + parsed->port;
  Outcome out;
  try {
    out = Exchange(*parsed, method, body, contentType, start + kExchangeLimit);
  } catch (const std::exception& e) {
    out = Outcome{};
    out.error = std::string("exception: ") + e.what();
  } catch (...) {
    out = Outcome{};
    out.error = "unknown exception";
  }
  if (!out.ok) {
    platform::LogWarning("http", who + " failed: " + out.error + ", " + ElapsedText(start));
    return "";
  }
  const std::string summary = who + " status " + std::to_string(out.status) + ", " +
                              std::to_string(out.body.size()) + " bytes, " + ElapsedText(start);
  // An error page is no answer: its text must not pass for a proxy line or a manifest.
  if (out.status < 200 || out.status > 299) {
    platform::LogWarning("http", summary + ": not a success status");
    return "";
  }
  platform::LogInfo("http", summary);
  // Every caller takes the body as text; a page in another encoding must not carry its bytes
  // into the model and from there into the data file.
  return MakeValidUtf8(std::move(out.body));
}

std::string HttpGet(const std::string& url) {
  return HttpRequest(url, "GET", "", "application/x-www-form-urlencoded");
}

void SetHttpExtraCaFile(std::string path) {
  std::lock_guard lock(extra_ca_mutex);
  extra_ca_file = std::move(path);
}

}  // namespace ZorvWeb
