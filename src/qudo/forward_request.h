#pragma once
// Forwarding one request whose head has been read (and rewritten): the head, then the body as
// it comes from the client, piece by piece. A template over the upstream stream, so that the
// fuzz target drives this same code against an in-memory upstream.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "qudo/relay.h"
#include "qudo/request_reader.h"

namespace ZorvWeb::qudo {

template <class Upstream>
boost::asio::awaitable<boost::beast::error_code> ForwardRequest(Stream& client, boost::beast::flat_buffer& buffer,
                                                                RequestReader& reader, Upstream& upstream,
                                                                uint64_t& sent) {
  namespace http = boost::beast::http;
  auto& parser = reader.parser();
  auto& request = parser.get();
  http::serializer<true, http::buffer_body> serializer{request};
  auto [head_ec, head_n] = co_await http::async_write_header(upstream, serializer, kUseTuple);
  if (head_ec) co_return head_ec;
  sent += head_n;
  if (!parser.is_done() && !parser.chunked() && parser.content_length()) {
    // A body of known length is copied as it is, in large pieces; the parser has not looked past
    // the head, so the buffer starts with the body (and may hold the next request after it).
    uint64_t remaining = *parser.content_length();
    const size_t buffered = static_cast<size_t>(std::min<uint64_t>(buffer.size(), remaining));
    if (buffered > 0) {
      auto [ec, n] = co_await boost::asio::async_write(
          upstream, boost::asio::buffer(buffer.data().data(), buffered), kUseTuple);
      if (ec) co_return ec;
      buffer.consume(buffered);
      sent += n;
      remaining -= buffered;
    }
    if (remaining == 0) co_return boost::beast::error_code();
    if constexpr (std::is_same_v<Upstream, Stream>) {
      auto ec = co_await Copy(client, upstream, remaining, sent);
      co_return ec == boost::asio::error::eof ? http::error::partial_message : ec;
    }
    auto piece = std::make_unique_for_overwrite<char[]>(kRelayBuffer);
    while (remaining > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, kRelayBuffer));
      auto [read_ec, n] = co_await client.async_read_some(boost::asio::buffer(piece.get(), want), kUseTuple);
      if (n > 0) {
        auto [write_ec, written] =
            co_await boost::asio::async_write(upstream, boost::asio::buffer(piece.get(), n), kUseTuple);
        if (write_ec) co_return write_ec;
        sent += written;
        remaining -= n;
      }
      if (read_ec == boost::asio::error::eof) co_return http::error::partial_message;
      if (read_ec) co_return read_ec;
    }
    co_return boost::beast::error_code();
  }
  auto chunk = std::make_unique_for_overwrite<char[]>(kRelayBuffer);
  while (!serializer.is_done()) {
    if (!parser.is_done()) {
      size_t filled = 0;
      auto read_ec = co_await reader.ReadBody(client, buffer, {chunk.get(), kRelayBuffer}, filled);
      if (read_ec) co_return read_ec;
      // An empty piece must not reach the serializer: as a chunk it would end the body early.
      request.body().data = filled > 0 ? chunk.get() : nullptr;
      request.body().size = filled;
      request.body().more = !parser.is_done();
    } else {
      request.body().data = nullptr;
      request.body().size = 0;
      request.body().more = false;
    }
    auto [write_ec, write_n] = co_await http::async_write(upstream, serializer, kUseTuple);
    if (write_ec == http::error::need_buffer) write_ec = {};
    if (write_ec) co_return write_ec;
    sent += write_n;
  }
  co_return boost::beast::error_code();
}

}  // namespace ZorvWeb::qudo
