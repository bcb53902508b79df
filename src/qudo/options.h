#pragma once
// The command line and environment of qudo.
//
//   qudo -L scheme://127.0.0.1:PORT -F scheme://host:port [-T handshake-timeout-ms]
//   QUDO_USER, QUDO_PASS: the upstream credentials (kept off the command line, which every local
//   user can read). There are credentials exactly when QUDO_USER is set, even to an empty string;
//   QUDO_PASS then holds the password (unset: empty). Credentials inside the -F address are
//   accepted too; the environment wins.
//   -C client-timeout-ms (left out of the usage text, for tests): how long a client may take to
//   send a request head or a SOCKS5 handshake, 30 s by default.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qudo/proxy_url.h"

namespace ZorvWeb::qudo {

struct Options {
  Scheme scheme = Scheme::Http;
  std::string listen_host;   // a loopback address literal
  uint16_t listen_port = 0;  // 0: the system picks one (printed on start)
  ProxyUrl upstream;         // credentials, when any, are in upstream.credentials
  std::chrono::milliseconds handshake_timeout{15000};
  std::chrono::milliseconds client_timeout{30000};
};

// Why qudo cannot start with the given arguments, and the exit status that says which kind.
struct OptionsError {
  enum Kind {
    BadArguments = 2,    // the command line itself is wrong
    BadCredentials = 3,  // credentials the upstream protocol cannot carry
  };
  Kind kind = BadArguments;
  std::string message;
};

using GetEnv = std::function<const char*(const char*)>;

// args excludes the program name. Returns a message for the user on bad arguments.
std::variant<Options, OptionsError> ParseOptions(const std::vector<std::string_view>& args,
                                                 const GetEnv& getenv);

std::string_view UsageText();

}  // namespace ZorvWeb::qudo
