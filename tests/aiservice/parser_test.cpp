// The bounded parser fed whole messages at once, so that only its own limits stand between a
// message and the field container (the server's read buffer is bounded as well, in front).
#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <string>

#include "aiservice/bounded_parser.h"

namespace http = boost::beast::http;
using namespace ZorvWeb::aiservice;

namespace {

// Ends with the blank line that closes the head, so a test appends chunks directly: size in
// hexadecimal, data, then a zero chunk and an optional trailer.
const std::string kHead = "POST /chat HTTP/1.1\r\nHost: 127.0.0.1:9066\r\nTransfer-Encoding: chunked\r\n\r\n";

struct Parsed {
  boost::beast::error_code ec;
  bool unsupported = false;
  std::string body;
  size_t hosts = 0;
};

// Returns the error beside whatever the parser had gathered by then, so the body and host count of
// a refused message may be partial.
Parsed Parse(const std::string& bytes) {
  BoundedParser<true> parser(MessageLimits{});
  // Lets a single put run on past the head into the body; otherwise the parser would stop after
  // the header fields.
  parser.eager(true);
  Parsed out;
  EXPECT_NO_THROW(parser.put(boost::asio::buffer(bytes), out.ec));
  out.unsupported = parser.UnsupportedCoding();
  out.body = parser.get().body();
  out.hosts = parser.get().count(http::field::host);
  return out;
}

}  // namespace

TEST(BoundedParser, EveryPartIsBoundedAndNothingThrows) {
  struct Case {
    const char* what;
    std::string bytes;
    boost::beast::error_code ec;
  };
  // The sizes are chosen to cross one limit each. The 5,000 and 4,000 byte fields stand in head
  // and trailer to show that both draw on one allowance, and the two 600 byte extensions sit on
  // separate chunks for the same reason. Chunk size 10001 is hexadecimal, 65,537 bytes, matching
  // the string built from 0x10001.
  const std::vector<Case> cases{
      {"a trailer", kHead + "2\r\nhi\r\n0\r\nX-Sum: 1\r\n\r\n", {}},
      {"a trailer field of 70,000 bytes",
       kHead + "2\r\nhi\r\n0\r\nX-Pad: " + std::string(70000, 'a') + "\r\n\r\n", http::error::header_limit},
      {"head and trailer over the limit together",
       "POST /chat HTTP/1.1\r\nHost: 127.0.0.1:9066\r\nX-Head: " + std::string(5000, 'h') +
           "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\nX-Pad: " + std::string(4000, 't') +
           "\r\n\r\n",
       http::error::header_limit},
      {"chunk extensions over their budget",
       kHead + "1;a=" + std::string(600, 'e') + "\r\nh\r\n1;b=" + std::string(600, 'e') +
           "\r\ni\r\n0\r\n\r\n",
       http::error::bad_chunk_extension},
      {"a body over the limit", kHead + "10001\r\n" + std::string(0x10001, 'b') + "\r\n0\r\n\r\n",
       http::error::body_limit},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.bytes);
    EXPECT_EQ(p.ec, c.ec) << c.what << ": " << p.ec.message();
    if (!c.ec) {
      EXPECT_EQ(p.body, "hi") << c.what;
    }
  }
  // A trailer field is not merged into the head.
  Parsed host = Parse(kHead + "2\r\nhi\r\n0\r\nHost: rebind.example\r\n\r\n");
  // The trailer is accepted but its Host is dropped, so code that checks the host sees just the
  // one from the head.
  EXPECT_FALSE(host.ec) << host.ec.message();
  EXPECT_EQ(host.hosts, 1u);
}

TEST(BoundedParser, OnlyASingleChunkedCodingIsUnderstood) {
  for (const char* coding : {"gzip", "gzip, chunked", "chunked, chunked", "deflate", ""}) {
    Parsed p =
        Parse(std::string("POST /chat HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: ") + coding + "\r\n\r\n");
    // The flag is checked beside the error because it tells an unknown coding apart from a message
    // that is merely malformed.
    EXPECT_TRUE(p.unsupported) << coding;
    EXPECT_TRUE(p.ec) << coding;
  }
  // The coding name is matched without regard to case.
  Parsed chunked =
      Parse("POST /chat HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n");
  EXPECT_FALSE(chunked.unsupported);
  EXPECT_FALSE(chunked.ec) << chunked.ec.message();
  EXPECT_EQ(chunked.body, "hi");
}
