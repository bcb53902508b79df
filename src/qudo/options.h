#pragma once
// The command line and environment of qudo.
//
//   qudo -L scheme://127.0.0.1:PORT -F scheme://host:port [-T handshake-timeout-ms]
//   QUDO_USER, QUDO_PASS: the upstream credentials (kept off the command line, which every local
//   user can read). Credentials inside the -F address are accepted too; the environment wins.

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
};

using GetEnv = std::function<const char*(const char*)>;

// args excludes the program name. Returns an error message for the user on bad arguments.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string_view>& args,
                                                const GetEnv& getenv);

std::string_view UsageText();

}  // namespace ZorvWeb::qudo
