#pragma once
// Reading browser requests: a Beast parser fed from our own reads, so that nothing the parser
// throws can leave the connection's coroutine, and with the head and the chunk trailer sharing
// one size limit (the parser applies its header limit to the head only).

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "qudo/relay.h"

namespace ZorvWeb::qudo {

class RequestReader {
 public:
  using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

  // limit: the most the head and the trailer of one request may take together.
  explicit RequestReader(size_t limit);
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  Parser& parser() { return parser_; }

  // Reads until the whole head is parsed. http::error::end_of_stream when the client closed
  // before sending anything.
  boost::asio::awaitable<boost::beast::error_code> ReadHeader(Stream& stream,
                                                              boost::beast::flat_buffer& buffer);

  // Reads body bytes into `into` until some have arrived, it is full, or the request is done.
  // Returns the error (none on progress) and sets `filled` to the bytes stored.
  boost::asio::awaitable<boost::beast::error_code> ReadBody(Stream& stream, boost::beast::flat_buffer& buffer,
                                                            std::span<char> into, size_t& filled);

 private:
  // One step of the parser over what is buffered, reading more when it needs more.
  boost::asio::awaitable<boost::beast::error_code> Step(Stream& stream, boost::beast::flat_buffer& buffer);
  void OnChunkHeader(std::uint64_t size, boost::beast::string_view extensions, boost::beast::error_code& ec);

  size_t limit_;
  size_t head_size_ = 0;
  std::span<const char> input_;  // what the parser is looking at during put()
  Parser parser_;
  std::function<void(std::uint64_t, boost::beast::string_view, boost::beast::error_code&)> on_chunk_header_;
};

}  // namespace ZorvWeb::qudo
