#include "qudo/request_reader.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <algorithm>
#include <exception>
#include <string_view>

namespace ZorvWeb::qudo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

RequestReader::RequestReader(size_t limit) : limit_(limit) {
  parser_.header_limit(static_cast<std::uint32_t>(limit));
  parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
  on_chunk_header_ = [this](std::uint64_t size, beast::string_view extensions, beast::error_code& ec) {
    OnChunkHeader(size, extensions, ec);
  };
  parser_.on_chunk_header(on_chunk_header_);
}

void RequestReader::OnChunkHeader(std::uint64_t size, beast::string_view extensions, beast::error_code& ec) {
  if (size != 0) return;
  // The last chunk is reported once its trailer is buffered whole; the extensions are a view of
  // the chunk line, so the trailer runs from just after them to the first empty line.
  std::string_view input(input_.data(), input_.size());
  const char* end_of_line = extensions.data() + extensions.size();
  size_t trailer = input.size();  // without a usable view, count all that is buffered
  if (end_of_line >= input.data() && end_of_line <= input.data() + input.size()) {
    auto from = static_cast<size_t>(end_of_line - input.data());
    auto eom = input.find("\r\n\r\n", from);
    if (eom != std::string_view::npos) trailer = eom + 4 - from;
  }
  if (head_size_ + trailer > limit_) ec = http::error::header_limit;
}

asio::awaitable<beast::error_code> RequestReader::Step(Stream& stream, beast::flat_buffer& buffer) {
  for (;;) {
    if (buffer.size() > 0) {
      beast::error_code ec;
      bool had_head = parser_.is_header_done();
      auto data = buffer.data();
      input_ = {static_cast<const char*>(data.data()), data.size()};
      size_t used = 0;
      try {
        used = parser_.put(data, ec);
      } catch (const std::exception&) {
        // Beast refuses some oversized fields by throwing; for us that is a request too large.
        ec = http::error::header_limit;
      }
      input_ = {};
      if (!had_head && parser_.is_header_done()) head_size_ = used;
      buffer.consume(used);
      if (ec != http::error::need_more) co_return ec;
      if (buffer.size() >= buffer.max_size()) co_return http::error::buffer_overflow;
    }
    // Use the room the buffer has; when it runs short, ask for a little more than the head needs so
    // far (a body for a whole relay buffer). Growing by a fixed 64 KiB on every read would copy a
    // head that trickles in byte by byte once per byte.
    const size_t wanted = parser_.is_header_done() ? kRelayBuffer : std::max<size_t>(4096, buffer.size());
    size_t room = std::max(wanted, buffer.capacity() - buffer.size());
    room = std::min(room, buffer.max_size() - buffer.size());
    auto [read_ec, n] = co_await stream.async_read_some(buffer.prepare(room), kUseTuple);
    if (read_ec == asio::error::eof) {
      if (!parser_.got_some()) co_return http::error::end_of_stream;
      beast::error_code ec;
      parser_.put_eof(ec);
      co_return ec;
    }
    if (read_ec) co_return read_ec;
    buffer.commit(n);
  }
}

asio::awaitable<beast::error_code> RequestReader::ReadHeader(Stream& stream, beast::flat_buffer& buffer) {
  while (!parser_.is_header_done()) {
    if (auto ec = co_await Step(stream, buffer)) co_return ec;
  }
  co_return beast::error_code();
}

asio::awaitable<beast::error_code> RequestReader::ReadBody(Stream& stream, beast::flat_buffer& buffer,
                                                           std::span<char> into, size_t& filled) {
  auto& body = parser_.get().body();
  body.data = into.data();
  body.size = into.size();
  beast::error_code ec;
  while (!parser_.is_done() && body.size == into.size()) {
    ec = co_await Step(stream, buffer);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) break;
  }
  filled = into.size() - body.size;
  co_return ec;
}

}  // namespace ZorvWeb::qudo
