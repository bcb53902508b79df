#include "qudo/options.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

namespace ZorvWeb::qudo {
namespace {

bool IsLoopbackLiteral(const std::string& host) {
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

std::string CheckCredentials(Scheme scheme, const Credentials& creds) {
  if (scheme == Scheme::Http) {
    // Basic authentication joins user and password with ":", so a user may not hold one.
    if (creds.user.find(':') != std::string::npos) return "the user name must not contain \":\" for http";
  } else {
    if (creds.user.empty() || creds.user.size() > 255 || creds.pass.size() > 255) {
      return "socks5 user name must be 1 to 255 bytes and password at most 255 bytes";
    }
  }
  return {};
}

}  // namespace

std::string_view UsageText() {
  return "usage: qudo -L scheme://127.0.0.1:PORT -F scheme://host:port [-T handshake-timeout-ms]\n"
         "  scheme: http or socks5, the same on both sides\n"
         "  upstream credentials: environment QUDO_USER and QUDO_PASS\n";
}

std::variant<Options, std::string> ParseOptions(const std::vector<std::string_view>& args,
                                                const GetEnv& getenv) {
  std::string_view listen_text;
  std::string_view forward_text;
  std::string_view timeout_text;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view* target = nullptr;
    if (args[i] == "-L") target = &listen_text;
    if (args[i] == "-F") target = &forward_text;
    if (args[i] == "-T") target = &timeout_text;
    if (!target) return "unknown argument \"" + std::string(args[i]) + "\"";
    if (i + 1 >= args.size()) return "missing value after " + std::string(args[i]);
    if (!target->empty()) return std::string(args[i]) + " given twice";
    *target = args[++i];
    if (target->empty()) return "empty value after " + std::string(args[i - 1]);
  }
  if (listen_text.empty()) return std::string("missing -L");
  if (forward_text.empty()) return std::string("missing -F");

  auto listen = ParseProxyUrl(listen_text);
  if (auto* error = std::get_if<std::string>(&listen)) return "-L: " + *error;
  auto& local = std::get<ProxyUrl>(listen);
  if (local.credentials) return std::string("-L: no credentials are taken on the listening side");
  if (!IsLoopbackLiteral(local.host)) {
    return "-L: refusing to listen on \"" + local.host + "\": only a loopback address (127.0.0.1) is allowed";
  }

  auto forward = ParseProxyUrl(forward_text);
  if (auto* error = std::get_if<std::string>(&forward)) return "-F: " + *error;
  auto& upstream = std::get<ProxyUrl>(forward);
  if (upstream.scheme != local.scheme) return std::string("-L and -F must use the same scheme");
  if (upstream.port == 0) return std::string("-F: port 0 is not a valid upstream port");

  const char* env_user = getenv("QUDO_USER");
  if (env_user && *env_user) {
    const char* env_pass = getenv("QUDO_PASS");
    upstream.credentials = Credentials{env_user, env_pass ? env_pass : ""};
  }
  if (upstream.credentials) {
    std::string error = CheckCredentials(upstream.scheme, *upstream.credentials);
    if (!error.empty()) return error;
  }

  Options options;
  options.scheme = local.scheme;
  options.listen_host = local.host;
  options.listen_port = local.port;
  options.upstream = std::move(upstream);
  if (!timeout_text.empty()) {
    unsigned ms = 0;
    auto [end, ec] = std::from_chars(timeout_text.data(), timeout_text.data() + timeout_text.size(), ms);
    if (ec != std::errc() || end != timeout_text.data() + timeout_text.size() || ms == 0) {
      return "-T: expected a positive number of milliseconds";
    }
    options.handshake_timeout = std::chrono::milliseconds(ms);
  }
  return options;
}

}  // namespace ZorvWeb::qudo
