// Feeds arbitrary bytes to qudo's HTTP listener as a browser connection would send them: the
// same parser with the same limits, every request of the connection in turn, each head
// rewritten with our proxy credentials and written to an upstream with its body, as the
// session does. Byte 0 sets how many bytes each read gets; byte 1 whether we have credentials.

#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "qudo/http_head.h"
#include "qudo/relay.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using RequestParser = http::request_parser<http::buffer_body>;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckDestination(http::verb method, std::string_view target, const std::string& destination) {
  if (method == http::verb::connect) {
    Check(destination == target);
    return;
  }
  // Only the authority of the target, for the log line.
  Check(destination.empty() || destination.find_first_of("/?#") == std::string::npos);
}

// What the upstream proxy receives must read as one request head carrying exactly our
// credentials.
void CheckForwardedHead(const std::string& sent, const std::optional<std::string>& ours) {
  http::request_parser<http::empty_body> upstream;
  upstream.header_limit(std::numeric_limits<std::uint32_t>::max());
  upstream.body_limit(std::numeric_limits<std::uint64_t>::max());  // the body is not read here
  upstream.eager(false);
  beast::error_code ec;
  upstream.put(boost::asio::buffer(sent), ec);
  Check(!ec || ec == http::error::need_more);
  Check(upstream.is_header_done());
  if (!ours) return;
  const auto& fields = upstream.get();
  Check(fields.count(http::field::proxy_authorization) == 1);
  Check(fields[http::field::proxy_authorization] == *ours);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ZorvWeb::qudo;
  if (size < 2) return 0;
  const std::size_t read_size = data[0] ? data[0] : std::numeric_limits<std::size_t>::max();
  std::optional<std::string> ours;
  if (data[1] & 1) ours = BasicProxyAuthorization(Credentials{"seller", "p@ss:word"});
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  boost::asio::io_context io;
  beast::test::stream client(io, bytes);
  client.read_size(read_size);
  client.close_remote();  // the browser ends its side after these bytes
  beast::flat_buffer buffer(kMaxHead + kRelayBuffer);
  char chunk[512];

  for (int requests = 0; requests < 64; ++requests) {
    RequestParser parser;
    parser.header_limit(static_cast<std::uint32_t>(kMaxHead));
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    beast::error_code ec;
    http::read_header(client, buffer, parser, ec);
    if (ec) break;
    auto& request = parser.get();
    CheckDestination(request.method(), request.target(), RequestDestination(request.method(), request.target()));
    SetProxyAuthorization(request, ours);

    beast::test::stream upstream(io);
    beast::test::stream upstream_peer(io);
    upstream.connect(upstream_peer);
    http::serializer<true, http::buffer_body> serializer{request};
    http::write_header(upstream, serializer, ec);
    Check(!ec);
    CheckForwardedHead(std::string(upstream_peer.str()), ours);
    bool broken = false;
    while (!serializer.is_done() && !broken) {
      if (!parser.is_done()) {
        request.body().data = chunk;
        request.body().size = sizeof chunk;
        http::read(client, buffer, parser, ec);
        if (ec == http::error::need_buffer) ec = {};
        if (ec) {
          broken = true;
          break;
        }
        request.body().size = sizeof chunk - request.body().size;
        request.body().data = chunk;
        request.body().more = !parser.is_done();
      } else {
        request.body().data = nullptr;
        request.body().size = 0;
        request.body().more = false;
      }
      http::write(upstream, serializer, ec);
      if (ec == http::error::need_buffer) ec = {};
      Check(!ec);
    }
    if (broken || request.method() == http::verb::connect) break;  // the rest is a tunnel
  }
  return 0;
}
