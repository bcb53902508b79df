// Feeds arbitrary bytes to the reply service as one client connection: the server's parser
// with the server's limits, every request of the connection in turn, each handed to the
// service and its answer written back, without sockets. Byte 0 sets how many bytes each read
// gets. No exception may leave this, as none may leave a connection's handler.

#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <string_view>

#include "aiservice/ai_config.h"
#include "aiservice/bounded_parser.h"
#include "aiservice/chat_service.h"
#include "aiservice/http_server.h"
#include "aiservice/request_guard.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace ZorvWeb::aiservice;

constexpr unsigned short kPort = 9066;

void Check(bool ok) {
  if (!ok) std::abort();
}

// One instance serves every input of the process, so whatever state it keeps carries over from one
// run to the next.
ChatService& Service() {
  static ChatService service = [] {
    // In the raw string the \n stays a JSON escape; the JSON parser turns it into the line break
    // between the two rules.
    ConfigLoad load = ParseAiConfig(R"({"replyRules":"price|how much=>It is fixed.\nship=>Tomorrow.",)"
                                    R"("zhaofindReply":"OK"})");
    Check(load.problems.empty());
    return ChatService(load.config, kPort);
  }();
  return service;
}

// Drives the service's coroutine to its end on the caller's io_context, which makes the call
// synchronous for the request loop.
HttpResponse Handle(asio::io_context& io, const HttpRequest& req) {
  std::optional<HttpResponse> out;
  asio::co_spawn(io, Service().Handle(req), [&](std::exception_ptr e, HttpResponse res) {
    // Rethrown from a completion handler, the exception leaves io.run() and then the fuzz entry
    // point, which ends the process as a finding.
    if (e) std::rethrow_exception(e);
    out = std::move(res);
  });
  // A run that ends for lack of work leaves the context stopped; without this, the second
  // request's run() would return at once with no answer.
  io.restart();
  io.run();
  Check(out.has_value());
  return std::move(*out);
}

void CheckAnswer(const HttpRequest& req, const HttpResponse& res) {
  const unsigned status = res.result_int();
  Check(status >= 200 && status < 600);
  // Tested before the host rule because operator[] gives only the first of repeated fields.
  if (req.count(http::field::host) > 1 || req.count(http::field::origin) > 1) {
    Check(status == 400);  // the first field must not decide
  } else if (!HostAllowed(req[http::field::host], kPort)) {
    Check(status == 403);
  }
  if (status == 200) Check(req.method() == http::verb::post);
  if (!res.body().empty()) {
    boost::system::error_code ec;
    const auto v = boost::json::parse(res.body(), ec);
    Check(!ec && v.is_object());
    if (status >= 400) Check(v.as_object().contains("error"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("ZORV_LOG", "error", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // A first byte of 3 gives reads of at most 3 bytes; 0 means no limit.
  const std::size_t read_size = data[0] ? data[0] : std::numeric_limits<std::size_t>::max();
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  asio::io_context io;
  beast::test::stream client(io, bytes);
  client.read_size(read_size);
  // Once the input is used up, reads report end of stream instead of waiting for more.
  client.close_remote();
  beast::test::stream answers(io);
  beast::test::stream answers_peer(io);
  answers.connect(answers_peer);
  // Outlives the loop's parsers, since one read may already hold the start of the next request.
  beast::flat_buffer buffer(ReadBufferLimit(kRequestLimits));
  for (int requests = 0; requests < 64; ++requests) {
    // A parser takes a single message, so each request gets a new one.
    BoundedParser<true> parser(kRequestLimits);
    beast::error_code ec;
    http::read(client, buffer, parser, ec);
    if (ec) break;
    const HttpRequest& req = parser.get();
    Check(req.body().size() <= kRequestLimits.body);
    HttpResponse res = Handle(io, req);
    CheckAnswer(req, res);
    http::write(answers, res, ec);
    Check(!ec);
    // Drops the answer just written, so that answers don't pile up over the connection.
    answers_peer.clear();
    if (!res.keep_alive()) break;
  }
  return 0;
}
