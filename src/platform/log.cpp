/*
 * Writes log lines to stderr if their level reaches the threshold for their category. The
 * thresholds are read from ZORV_LOG at the first query and then stay fixed, so later changes to
 * the variable have no effect.
 */
#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace ZorvWeb::platform {
namespace {

LogLevel ParseLevel(std::string_view s, LogLevel fallback) {
  if (s == "debug") return LogLevel::Debug;
  if (s == "info") return LogLevel::Info;
  if (s == "warning" || s == "warn") return LogLevel::Warning;
  if (s == "error") return LogLevel::Error;
  return fallback;
}

struct Levels {
  LogLevel all = LogLevel::Warning;
  std::map<std::string, LogLevel, std::less<>> per_category;

  Levels() {
    const char* env = std::getenv("ZORV_LOG");
    if (!env) return;
    std::string_view rest(env);
    // Takes one comma-separated item per turn: "info,http:debug" sets the general level to Info
    // and http to Debug. An unknown level name after a colon takes the general level as read so
    // far, so the order of items can matter.
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      auto colon = item.find(':');
      if (colon == std::string_view::npos) {
        all = ParseLevel(item, all);
      } else {
        per_category[std::string(item.substr(0, colon))] = ParseLevel(item.substr(colon + 1), all);
      }
    }
  }
};

const Levels& GetLevels() {
  static const Levels levels;
  return levels;
}

const char* Name(LogLevel l) {
  switch (l) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}

}  // namespace

bool LogEnabled(std::string_view category, LogLevel level) {
  const auto& levels = GetLevels();
  auto it = levels.per_category.find(category);
  return level >= (it != levels.per_category.end() ? it->second : levels.all);
}

void Log(std::string_view category, LogLevel level, std::string_view message) {
  if (!LogEnabled(category, level)) return;
  // Held for the whole write, so lines from different threads do not mix.
  static std::mutex mu;
  std::lock_guard lock(mu);
  // Views need not end in a null byte, hence the explicit lengths.
  std::fprintf(stderr, "[%.*s] %s: %.*s\n", static_cast<int>(category.size()), category.data(), Name(level),
               static_cast<int>(message.size()), message.data());
}

}  // namespace ZorvWeb::platform
