#pragma once
// An HTTP/1.1 message parser with a bound on every part of the message, for requests from local
// processes and answers from the reply source alike.
//
// Beast's own parser bounds the head and the body, but it buffers a chunk extension or a
// trailer section until its end without a limit, and a trailer field of 64 KiB or more makes
// its field container throw from inside the read. Here the head and the trailer share one
// budget, chunk extensions have a budget of their own, trailer fields are counted and dropped
// (nothing here reads them, and merged into the head they would slip past the checks made on
// it), and no callback lets an exception out. The read buffer must be bounded too, to
// ReadBufferLimit(): the parser looks at a line only once it is whole.

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/optional.hpp>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace ZorvWeb::aiservice {

struct MessageLimits {
  size_t header = 8 * 1024;  // start line and fields, trailer fields included
  size_t body = 64 * 1024;   // the decoded body
  size_t extensions = 1024;  // all chunk extensions of the message together
};

// The most a read buffer needs to hold for a message within `limits`: the head, or one chunk
// line, or the last chunk with the trailer section.
constexpr size_t ReadBufferLimit(const MessageLimits& limits) {
  return limits.header + limits.extensions + 64;
}

template <bool isRequest>
class BoundedParser : public boost::beast::http::basic_parser<isRequest> {
 public:
  using Message = boost::beast::http::message<isRequest, boost::beast::http::string_body>;

  explicit BoundedParser(const MessageLimits& limits)
      : fields_left_(limits.header), extensions_left_(limits.extensions) {
    this->header_limit(static_cast<std::uint32_t>(limits.header));
    this->body_limit(limits.body);
  }

  Message& get() { return m_; }
  const Message& get() const { return m_; }
  Message release() { return std::move(m_); }

  // True when the read stopped at a Transfer-Encoding other than a single "chunked": the body
  // cannot be told apart from what follows it, so the connection must end after the answer.
  bool UnsupportedCoding() const { return unsupported_coding_; }

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;
  using field = boost::beast::http::field;
  using error = boost::beast::http::error;

  // Takes `n` bytes from the head-and-trailer budget; false once it is spent.
  bool Charge(size_t n) {
    if (n > fields_left_) return false;
    fields_left_ -= n;
    return true;
  }

  void on_request_impl(boost::beast::http::verb method, string_view method_str, string_view target,
                       int version, error_code& ec) override {
    if constexpr (isRequest) {
      if (!Charge(method_str.size() + target.size() + 12)) {
        ec = error::header_limit;
        return;
      }
      try {
        m_.target(target);
        if (method != boost::beast::http::verb::unknown) {
          m_.method(method);
        } else {
          m_.method_string(method_str);
        }
        m_.version(version);
      } catch (const std::exception&) {
        ec = error::header_limit;
      }
    } else {
      ec = error::bad_method;
    }
  }

  void on_response_impl(int code, string_view reason, int version, error_code& ec) override {
    if constexpr (!isRequest) {
      if (!Charge(reason.size() + 15)) {
        ec = error::header_limit;
        return;
      }
      try {
        m_.result(code);
        m_.version(version);
        m_.reason(reason);
      } catch (const std::exception&) {
        ec = error::header_limit;
      }
    } else {
      ec = error::bad_status;
    }
  }

  void on_field_impl(field name, string_view name_string, string_view value, error_code& ec) override {
    if (!Charge(name_string.size() + value.size() + 4)) {
      ec = error::header_limit;
      return;
    }
    if (header_done_) return;  // a trailer field: counted, not kept
    try {
      m_.insert(name, name_string, value);
    } catch (const std::exception&) {
      ec = error::header_limit;
    }
  }

  void on_header_impl(error_code& ec) override {
    header_done_ = true;
    auto [first, last] = m_.equal_range(field::transfer_encoding);
    if (first == last) return;
    size_t codings = 0;
    bool chunked = false;
    for (auto it = first; it != last; ++it) {
      for (string_view coding : boost::beast::http::token_list{it->value()}) {
        ++codings;
        chunked = boost::beast::iequals(coding, "chunked");
      }
    }
    if (codings != 1 || !chunked) {
      unsupported_coding_ = true;
      ec = error::bad_transfer_encoding;
    }
  }

  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length, error_code& ec) override {
    // The base has held the announced length against the body limit already.
    if (!content_length) return;
    try {
      m_.body().reserve(static_cast<size_t>(*content_length));
    } catch (const std::exception&) {
      ec = error::body_limit;
    }
  }

  size_t on_body_impl(string_view body, error_code& ec) override { return Append(body, ec); }

  void on_chunk_header_impl(std::uint64_t, string_view extensions, error_code& ec) override {
    if (extensions.size() > extensions_left_) {
      ec = error::bad_chunk_extension;
      return;
    }
    extensions_left_ -= extensions.size();
  }

  size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override {
    return Append(body, ec);
  }

  void on_finish_impl(error_code&) override {}

  size_t Append(string_view piece, error_code& ec) {
    try {
      m_.body().append(piece.data(), piece.size());
      return piece.size();
    } catch (const std::exception&) {
      ec = error::body_limit;
      return 0;
    }
  }

  Message m_;
  size_t fields_left_;
  size_t extensions_left_;
  bool header_done_ = false;
  bool unsupported_coding_ = false;
};

}  // namespace ZorvWeb::aiservice
