// ZorvAIMsg: the local reply service the marketplace page scripts ask for chat answers.
// Usage: ZorvAIMsg [--port N] [--config FILE]; ZORV_AIMSG_PORT also sets the port.
// Without arguments it listens on 127.0.0.1:9066 and reads ../config.json beside its folder.
// The pages that may call it follow the program's market_domain setting (settings.json in the
// application folder, or ZORV_MARKET_DOMAIN) unless config.json names them.

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "aiservice/ai_config.h"
#include "aiservice/chat_service.h"
#include "aiservice/http_server.h"
#include "platform/log.h"
#include "platform/posix/parent_watch.h"
#include "tool/settings.h"

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace ZorvWeb;
using namespace ZorvWeb::aiservice;

namespace {

constexpr std::string_view kLog = "aiservice";
constexpr unsigned short kDefaultPort = 9066;

std::optional<unsigned short> ParsePort(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535)
    return std::nullopt;
  return static_cast<unsigned short>(value);
}

// <app>/ZorvAIMsg/ALL, the folder of this executable.
fs::path ExeDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : exe.parent_path();
}

// <app>/ZorvAIMsg/ALL/ZorvAIMsg -> <app>/ZorvAIMsg/config.json
fs::path DefaultConfigPath() { return ExeDir().parent_path() / "config.json"; }

// The application folder, where the program keeps settings.json.
fs::path AppDir() { return ExeDir().parent_path().parent_path(); }

int Usage(const char* why) {
  std::fprintf(stderr, "ZorvAIMsg: %s\nusage: ZorvAIMsg [--port N] [--config FILE]\n", why);
  return 2;
}

void ReportConfig(const fs::path& path, const ConfigLoad& load) {
  if (load.defaults_only) {
    platform::LogWarning(
        kLog, "config " + path.string() + ": " + load.problems.front() + "; starting with defaults");
  } else {
    for (const auto& p : load.problems) platform::LogWarning(kLog, "config: " + p);
  }
  const AiServiceConfig& c = load.config;
  std::string origins;
  for (const auto& o : c.allowedOrigins) origins += (origins.empty() ? "" : ", ") + o;
  platform::LogInfo(kLog, "pages that may call: " + (origins.empty() ? std::string("none") : origins) +
                              (c.allowedOriginsSet ? "" : " (from the market domain)"));
  if (c.replySource) {
    // The query may carry a token, so only the host and path are named.
    const std::string& target = c.replySource->target;
    platform::LogInfo(kLog, "replies come from the reply source at " + c.replySource->host_header +
                                target.substr(0, target.find('?')));
  } else {
    platform::LogInfo(kLog, "no reply source; answering from " + std::to_string(c.replyRules.size()) +
                                " keyword rule(s), otherwise no reply");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Started by the program: end with it.
  ZorvWeb::platform::posix::EndWithParent();
  // Each request is logged at info level unless the environment says otherwise.
  ::setenv("ZORV_LOG", "aiservice:info", 0);

  std::optional<unsigned short> port = kDefaultPort;
  if (const char* env = std::getenv("ZORV_AIMSG_PORT"); env && *env) {
    port = ParsePort(env);
    if (!port) return Usage("ZORV_AIMSG_PORT is not a port number");
  }
  fs::path config_path = DefaultConfigPath();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = ParsePort(argv[++i]);
      if (!port) return Usage("--port needs a number from 0 to 65535");
    } else if (arg == "--config" && i + 1 < argc) {
      config_path = argv[++i];
    } else {
      return Usage("unknown argument");
    }
  }

  ConfigLoad load = LoadAiConfigFile(config_path);
  FollowMarketDomain(load.config, Settings::Load(AppDir().string()).Get(kSettingMarketDomain));
  ReportConfig(config_path, load);

  asio::io_context io;
  ChatService service(std::move(load.config), *port);
  HttpServer server(io, service);
  if (auto error = server.Listen(*port)) {
    platform::LogError(kLog, *error + (*port == kDefaultPort ? " (is another ZorvAIMsg running?)" : ""));
    return 1;
  }
  service.SetPort(server.Port());

  asio::signal_set signals(io, SIGTERM, SIGINT);
  signals.async_wait([&](const boost::system::error_code&, int) {
    server.Stop();
    io.stop();
  });

  server.Start();
  platform::LogInfo(kLog, "listening on 127.0.0.1:" + std::to_string(server.Port()));
  // The handlers catch what they can; anything that still escapes one ends that handler's
  // connection, and the loop runs on for the others.
  for (;;) {
    try {
      io.run();
      break;
    } catch (const std::exception& e) {
      platform::LogError(kLog, std::string("a connection ended on an unexpected error: ") + e.what());
    }
  }
  return 0;
}
