#include "tool/http/http_url.h"

namespace ZorvWeb {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<HttpUrl> ParseHttpUrl(std::string_view url) {
  HttpUrl out;
  std::string_view rest;
  if (url.starts_with("https://")) {
    out.scheme = "https";
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    out.scheme = "http";
    rest = url.substr(7);
  } else {
    return std::nullopt;
  }

  // The host takes the longest run it can; a shorter one never helps the rest to match.
  size_t host_end = rest.find_first_of("/:");
  if (host_end == std::string_view::npos) host_end = rest.size();
  if (host_end == 0) return std::nullopt;
  out.host = std::string(rest.substr(0, host_end));
  rest = rest.substr(host_end);

  // "." does not match line terminators, and "$" is only the end of input, so the tail after the
  // host must be free of them, whatever the port group takes.
  if (rest.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;

  if (rest.size() >= 2 && rest[0] == ':' && IsDigit(rest[1])) {
    size_t digits_end = 1;
    while (digits_end < rest.size() && IsDigit(rest[digits_end])) ++digits_end;
    out.port = std::string(rest.substr(1, digits_end - 1));
    rest = rest.substr(digits_end);
  } else {
    out.port = out.scheme == "https" ? "443" : "80";
  }
  out.target = rest.empty() ? std::string("/") : std::string(rest);
  return out;
}

}  // namespace ZorvWeb
