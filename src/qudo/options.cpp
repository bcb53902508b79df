/*
 * Turns the arguments and two environment variables into an Options value, or into an OptionsError
 * that carries an exit status kind. Flags are first gathered as raw text, then both addresses go
 * through ParseProxyUrl and are checked against each other. Environment credentials are applied
 * before the credential check, so the check sees the pair that will be used. Timeouts come last,
 * and the first problem found ends the parse.
 */
#include "qudo/options.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <optional>

namespace ZorvWeb::qudo {
namespace {

bool IsLoopbackLiteral(const std::string& host) {
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

// Returns an empty string when the scheme can carry the credentials. Lengths count the bytes after
// percent-decoding, since ParseProxyUrl has decoded them by then.
std::string CheckCredentials(Scheme scheme, const Credentials& creds) {
  if (scheme == Scheme::Http) {
    // Basic authentication joins user and password with ":", so a user may not hold one.
    if (creds.user.find(':') != std::string::npos) {
      return "the proxy user name must not contain \":\" for an http proxy (Basic authentication "
             "cannot carry it)";
    }
  } else {
    // RFC 1929 gives each of them a one-byte length of at least 1.
    auto bad = [](const std::string& text) { return text.empty() || text.size() > 255; };
    if (bad(creds.user)) return "the socks5 proxy user name must be 1 to 255 bytes long";
    // Credentials given without a password reach this point with an empty one and are refused for
    // socks5, though http accepts them.
    if (bad(creds.pass)) return "the socks5 proxy password must be 1 to 255 bytes long";
  }
  return {};
}

OptionsError Bad(std::string message) { return {OptionsError::BadArguments, std::move(message)}; }

}  // namespace

std::string_view UsageText() {
  return "usage: qudo -L scheme://127.0.0.1:PORT -F scheme://host:port [-T handshake-timeout-ms]\n"
         "  scheme: http or socks5, the same on both sides\n"
         "  upstream credentials: environment QUDO_USER and QUDO_PASS; there are credentials\n"
         "  exactly when QUDO_USER is set (even empty), QUDO_PASS unset means an empty password\n"
         "  host may be an IPv6 literal in brackets: http://[::1]:3128\n";
}

std::variant<Options, OptionsError> ParseOptions(const std::vector<std::string_view>& args,
                                                 const GetEnv& getenv) {
  // Empty means "not given" for these four views. They point into the caller's argument text,
  // which must stay alive during the parse.
  std::string_view listen_text;
  std::string_view forward_text;
  std::string_view timeout_text;
  std::string_view client_timeout_text;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view* target = nullptr;
    if (args[i] == "-L") target = &listen_text;
    if (args[i] == "-F") target = &forward_text;
    if (args[i] == "-T") target = &timeout_text;
    if (args[i] == "-C") target = &client_timeout_text;
    if (!target) return Bad("unknown argument \"" + std::string(args[i]) + "\"");
    if (i + 1 >= args.size()) return Bad("missing value after " + std::string(args[i]));
    // Works as a duplicate test because an empty value is rejected below, so a flag seen before
    // has a non-empty target.
    if (!target->empty()) return Bad(std::string(args[i]) + " given twice");
    *target = args[++i];
    // The index has already moved on to the value, so the flag's name is one step back.
    if (target->empty()) return Bad("empty value after " + std::string(args[i - 1]));
  }
  if (listen_text.empty()) return Bad("missing -L");
  if (forward_text.empty()) return Bad("missing -F");

  auto listen = ParseProxyUrl(listen_text);
  if (auto* error = std::get_if<std::string>(&listen)) return Bad("-L: " + *error);
  auto& local = std::get<ProxyUrl>(listen);
  if (local.credentials) return Bad("-L: no credentials are taken on the listening side");
  if (!IsLoopbackLiteral(local.host)) {
    return Bad("-L: refusing to listen on \"" + local.host +
               "\": only a loopback address (127.0.0.1) is allowed");
  }

  auto forward = ParseProxyUrl(forward_text);
  if (auto* error = std::get_if<std::string>(&forward)) return Bad("-F: " + *error);
  auto& upstream = std::get<ProxyUrl>(forward);
  if (upstream.scheme != local.scheme) return Bad("-L and -F must use the same scheme");
  // Checked here and not in ParseProxyUrl, because port 0 is meaningful for -L, where the system
  // then picks a port.
  if (upstream.port == 0) return Bad("-F: port 0 is not a valid upstream port");

  // A set QUDO_USER means credentials, even when empty: "user empty, a password" is a login too.
  if (const char* env_user = getenv("QUDO_USER")) {
    const char* env_pass = getenv("QUDO_PASS");
    // Replaces the pair from -F as a whole: with u:p in the address, QUDO_USER=x and no QUDO_PASS,
    // the result is x with an empty password, not p.
    upstream.credentials = Credentials{env_user, env_pass ? env_pass : ""};
  }
  if (upstream.credentials) {
    std::string error = CheckCredentials(upstream.scheme, *upstream.credentials);
    if (!error.empty()) return OptionsError{OptionsError::BadCredentials, error};
  }

  Options options;
  options.scheme = local.scheme;
  options.listen_host = local.host;
  options.listen_port = local.port;
  options.upstream = std::move(upstream);
  // The whole text must be digits: "15s" stops at the "s" and fails the end test, a sign or
  // leading space fails at once, and a number too large for unsigned sets the error code. Zero is
  // refused too.
  auto milliseconds = [](std::string_view text) -> std::optional<std::chrono::milliseconds> {
    unsigned ms = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc() || end != text.data() + text.size() || ms == 0) return std::nullopt;
    return std::chrono::milliseconds(ms);
  };
  // Without the flag, the default from Options stays in place.
  if (!timeout_text.empty()) {
    auto ms = milliseconds(timeout_text);
    if (!ms) return Bad("-T: expected a positive number of milliseconds");
    options.handshake_timeout = *ms;
  }
  if (!client_timeout_text.empty()) {
    auto ms = milliseconds(client_timeout_text);
    if (!ms) return Bad("-C: expected a positive number of milliseconds");
    options.client_timeout = *ms;
  }
  return options;
}

}  // namespace ZorvWeb::qudo
