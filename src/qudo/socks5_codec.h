#pragma once
// SOCKS5 (RFC 1928) and its user/password sub-negotiation (RFC 1929): the bytes qudo reads and
// writes, without any I/O. A request and a reply share one layout: VER CMD|REP RSV ATYP ADDR PORT.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qudo/proxy_url.h"

namespace ZorvWeb::qudo::socks5 {

inline constexpr uint8_t kVersion = 5;
inline constexpr uint8_t kMethodNoAuth = 0x00;
inline constexpr uint8_t kMethodUserPass = 0x02;
inline constexpr uint8_t kMethodNoneAcceptable = 0xFF;
inline constexpr uint8_t kCommandConnect = 0x01;
inline constexpr uint8_t kAddressIpv4 = 0x01;
inline constexpr uint8_t kAddressDomain = 0x03;
inline constexpr uint8_t kAddressIpv6 = 0x04;

enum class Reply : uint8_t {
  Succeeded = 0x00,
  GeneralFailure = 0x01,
  NotAllowed = 0x02,
  NetworkUnreachable = 0x03,
  HostUnreachable = 0x04,
  ConnectionRefused = 0x05,
  TtlExpired = 0x06,
  CommandNotSupported = 0x07,
  AddressTypeNotSupported = 0x08,
};

// Bytes a message needs before its length is known: VER CMD RSV ATYP and the first address byte.
inline constexpr size_t kMessageHead = 5;

// Length of a whole greeting (VER NMETHODS METHODS...) from its first two bytes; nullopt when the
// version is not 5 or no method is offered.
std::optional<size_t> GreetingLength(std::span<const uint8_t> first_two);

// Whether a whole greeting offers the method.
bool OffersMethod(std::span<const uint8_t> greeting, uint8_t method);

enum class LengthError { BadVersion, BadAddressType, EmptyDomain };

struct MessageLength {
  size_t total = 0;  // valid when !error
  std::optional<LengthError> error;
};

// Length of a whole request or reply from its first kMessageHead bytes.
MessageLength RequestOrReplyLength(std::span<const uint8_t> head);

// "host:port" of a whole request or reply, IPv6 in brackets; for log lines.
std::string DescribeAddress(std::span<const uint8_t> message);

// A reply with the given code and the unspecified bound address 0.0.0.0:0.
std::vector<uint8_t> BuildReply(Reply code);

// The greeting qudo sends upstream: no authentication only, or user/password only.
std::vector<uint8_t> BuildGreeting(bool with_credentials);

// The RFC 1929 request; the caller has checked both lengths are 1..255 and 0..255.
std::vector<uint8_t> BuildUserPassRequest(const Credentials& credentials);

}  // namespace ZorvWeb::qudo::socks5
