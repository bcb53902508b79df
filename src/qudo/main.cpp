// qudo: the local forwarding proxy run for each browser profile that uses a proxy.

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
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

// Two worker threads per core, so that parallel streams are not held to one core. Not one: when
// every core is busy the scheduler shares them out per thread, and against an upstream with a
// thread per connection (tinyproxy) one worker per core left qudo's threads behind, and 256
// parallel streams swung between 0.51 and 0.84 of the upstream's speed; with two, 0.85-0.88, near
// what the cores allow. Each worker takes a few descriptors of its own, so a low descriptor limit
// leaves them to the connections.
unsigned WorkerCount() {
  const unsigned workers = 2 * std::max(1u, std::thread::hardware_concurrency());
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
  const rlim_t per_worker = 64;
  rlim_t fit = limit.rlim_cur == RLIM_INFINITY ? workers : limit.rlim_cur / per_worker;
  return static_cast<unsigned>(std::clamp<rlim_t>(fit, 1, workers));
}

// Runs one worker until it is stopped. A session's own errors end that session; should anything
// still escape a handler, the other connections keep being served.
void RunWorker(boost::asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      ZorvWeb::platform::LogError("qudo", std::string("a connection ended by an error: ") + e.what());
    } catch (...) {
      ZorvWeb::platform::LogError("qudo", "a connection ended by an unknown error");
    }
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
  // Every way out that is an error says why on one line: the program shows that line.
  if (auto* error = std::get_if<OptionsError>(&parsed)) {
    std::fprintf(stderr, "qudo: %s (qudo --help shows the usage)\n", error->message.c_str());
    return error->kind;
  }
  auto& options = std::get<Options>(parsed);
  HideAddressCredentials(argc, argv);  // after parsing: args views the same memory
  std::signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();

  // Each worker's io_context is run by one thread only.
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
  std::vector<boost::asio::io_context*> workers;
  for (unsigned i = WorkerCount(); i > 0; --i) {
    contexts.push_back(std::make_unique<boost::asio::io_context>(1));
    workers.push_back(contexts.back().get());
  }
  boost::asio::io_context& io = *workers.front();
  Server server(workers, options);
  std::string error = server.Listen();
  if (!error.empty()) {
    std::fprintf(stderr, "qudo: %s\n", error.c_str());
    return 1;
  }
  boost::asio::signal_set signals(io, SIGTERM, SIGINT);
  signals.async_wait([&workers](const boost::system::error_code&, int) {
    for (auto* worker : workers) worker->stop();
  });
  server.Start();
  // The one line on standard output: where we listen, so a caller that asked for port 0 learns it.
  std::printf("qudo listening on %s://%s\n", std::string(SchemeName(options.scheme)).c_str(),
              HostPort(options.listen_host, server.Port()).c_str());
  std::fflush(stdout);
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<WorkGuard> guards;
  std::vector<std::thread> threads;
  for (size_t i = 1; i < workers.size(); ++i) {
    guards.push_back(boost::asio::make_work_guard(*workers[i]));
    threads.emplace_back([worker = workers[i]] { RunWorker(*worker); });
  }
  RunWorker(io);
  for (auto* worker : workers) worker->stop();
  for (auto& thread : threads) thread.join();
  return 0;
}
