// qudo: the local forwarding proxy run for each browser profile that uses a proxy.

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
  if (auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "qudo: %s\n%s", error->c_str(), UsageText().data());
    return 2;
  }
  auto& options = std::get<Options>(parsed);
  HideAddressCredentials(argc, argv);  // after parsing: args views the same memory
  std::signal(SIGPIPE, SIG_IGN);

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
  io.run();
  return 0;
}
