// qudo: the local forwarding proxy run for each browser profile that uses a proxy.

#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/posix/parent_watch.h"
#include "qudo/options.h"
#include "qudo/server.h"

namespace {

// Credentials given inside the -F address (the older way) are blanked out of our argument memory,
// which is what the process list shows; the environment is the way that never exposes them.
void HideAddressCredentials(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-F") != 0) continue;
    char* address = argv[i + 1];
    char* start = std::strstr(address, "://");
    char* at = std::strrchr(address, '@');
    if (!start || !at || at < start) continue;
    for (char* p = start + 3; p < at; ++p) *p = '*';
  }
}

// Each browser connection takes a descriptor or two; Debian's soft limit of 1,024 is far below what
// a busy profile may open, and the hard limit is ours to take.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ZorvWeb::qudo;
  // Started by the program: end with it, so no forwarder outlives it.
  ZorvWeb::platform::posix::EndWithParent();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(UsageText().data(), stdout);
    return 0;
  }
  auto parsed = ParseOptions(args, [](const char* name) { return std::getenv(name); });
  // Every way out that is an error says why on one line: the program shows that line.
  if (auto* error = std::get_if<OptionsError>(&parsed)) {
    std::fprintf(stderr, "qudo: %s (qudo --help shows the usage)\n", error->message.c_str());
    return error->kind;
  }
  auto& options = std::get<Options>(parsed);
  HideAddressCredentials(argc, argv);  // after parsing: args views the same memory
  std::signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();

  boost::asio::io_context io(1);
  Server server(io, options);
  std::string error = server.Listen();
  if (!error.empty()) {
    std::fprintf(stderr, "qudo: %s\n", error.c_str());
    return 1;
  }
  boost::asio::signal_set signals(io, SIGTERM, SIGINT);
  signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
  server.Start();
  // The one line on standard output: where we listen, so a caller that asked for port 0 learns it.
  std::printf("qudo listening on %s://%s\n", std::string(SchemeName(options.scheme)).c_str(),
              HostPort(options.listen_host, server.Port()).c_str());
  std::fflush(stdout);
  // A session's own errors end that session; should anything still escape a handler, the other
  // connections keep being served.
  for (;;) {
    try {
      io.run();
      break;
    } catch (const std::exception& e) {
      ZorvWeb::platform::LogError("qudo", std::string("a connection ended by an error: ") + e.what());
    } catch (...) {
      ZorvWeb::platform::LogError("qudo", "a connection ended by an unknown error");
    }
  }
  return 0;
}
