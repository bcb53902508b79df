/*
 * Sizes SOCKS5 messages from their first bytes, so a caller can learn how much to read before it
 * has the whole, and builds the outgoing ones as byte vectors. The address formatter goes through
 * the same length calculation, which also does its validation. Nothing is kept between calls.
 */
#include "qudo/socks5_codec.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

namespace ZorvWeb::qudo::socks5 {

std::optional<size_t> GreetingLength(std::span<const uint8_t> first_two) {
  // The second byte counts the one-byte methods that follow: 05 02 gives 2 + 2 = 4 bytes in total.
  if (first_two.size() < 2 || first_two[0] != kVersion || first_two[1] == 0) return std::nullopt;
  return 2 + static_cast<size_t>(first_two[1]);
}

bool OffersMethod(std::span<const uint8_t> greeting, uint8_t method) {
  if (greeting.size() < 2) return false;
  auto methods = greeting.subspan(2);
  return std::find(methods.begin(), methods.end(), method) != methods.end();
}

MessageLength RequestOrReplyLength(std::span<const uint8_t> head) {
  MessageLength out;
  // Requiring five bytes here is what makes reading head[4] below valid.
  if (head.size() < kMessageHead || head[0] != kVersion) {
    out.error = LengthError::BadVersion;
    return out;
  }
  switch (head[3]) {
    case kAddressIpv4:
      out.total = 4 + 4 + 2;
      break;
    case kAddressIpv6:
      out.total = 4 + 16 + 2;
      break;
    case kAddressDomain:
      if (head[4] == 0) {
        out.error = LengthError::EmptyDomain;
        return out;
      }
      // An 11-character name gives 4 + 1 + 11 + 2 = 18; the sum is done in int, so a 255-byte name
      // does not wrap.
      out.total = 4 + 1 + head[4] + 2;
      break;
    default:
      out.error = LengthError::BadAddressType;
      return out;
  }
  return out;
}

std::string DescribeAddress(std::span<const uint8_t> message) {
  auto length = RequestOrReplyLength(message);
  // Past this check every index below is in range, and the port is the last two bytes, high byte
  // first: 01 BB is 443.
  if (length.error || message.size() < length.total) return "?";
  uint16_t port = static_cast<uint16_t>(message[length.total - 2] << 8 | message[length.total - 1]);
  std::string host;
  switch (message[3]) {
    case kAddressIpv4: {
      boost::asio::ip::address_v4::bytes_type bytes;
      std::copy_n(message.begin() + 4, 4, bytes.begin());
      host = boost::asio::ip::address_v4(bytes).to_string();
      break;
    }
    case kAddressIpv6: {
      boost::asio::ip::address_v6::bytes_type bytes;
      std::copy_n(message.begin() + 4, 16, bytes.begin());
      host = boost::asio::ip::address_v6(bytes).to_string();
      break;
    }
    default:
      // Only a domain gets here, as other address types were refused above.
      host.assign(message.begin() + 5, message.begin() + 5 + message[4]);
      break;
  }
  return HostPort(host, port);
}

std::vector<uint8_t> BuildReply(Reply code) {
  return {kVersion, static_cast<uint8_t>(code), 0x00, kAddressIpv4, 0, 0, 0, 0, 0, 0};
}

std::vector<uint8_t> BuildGreeting(bool with_credentials) {
  return {kVersion, 0x01, with_credentials ? kMethodUserPass : kMethodNoAuth};
}

std::vector<uint8_t> BuildUserPassRequest(const Credentials& credentials) {
  std::vector<uint8_t> out;
  out.reserve(3 + credentials.user.size() + credentials.pass.size());
  out.push_back(0x01);
  // One byte holds the length, so a size above 255 would be cut and disagree with the bytes after
  // it.
  out.push_back(static_cast<uint8_t>(credentials.user.size()));
  out.insert(out.end(), credentials.user.begin(), credentials.user.end());
  out.push_back(static_cast<uint8_t>(credentials.pass.size()));
  out.insert(out.end(), credentials.pass.begin(), credentials.pass.end());
  return out;
}

}  // namespace ZorvWeb::qudo::socks5
