#include "platform/chromium/chromium_version.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>

extern char** environ;

namespace ZorvWeb::platform::chromium {

std::string ParseBrowserVersion(std::string_view text) {
  // The first word of digits and dots with three dots in it.
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !(text[i] >= '0' && text[i] <= '9')) ++i;
    std::size_t start = i;
    int dots = 0;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) dots += text[i++] == '.';
    auto word = text.substr(start, i - start);
    bool at_word_start = start == 0 || text[start - 1] == ' ' || text[start - 1] == '/';
    if (dots == 3 && at_word_start && word.back() != '.') return std::string(word);
  }
  return {};
}

std::string DesktopUserAgent(std::string_view version, std::string_view machine) {
  if (version.empty()) return {};
  auto major = version.substr(0, version.find('.'));
  return "Mozilla/5.0 (X11; Linux " + std::string(machine) +
         ") AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" + std::string(major) + ".0.0.0 Safari/537.36";
}

boost::json::object DesktopUserAgentOverride(std::string_view version, std::string user_agent) {
  namespace json = boost::json;
  if (user_agent.empty()) user_agent = DesktopUserAgent(version);
  std::string major(version.substr(0, version.find('.')));
  int seed = 0;
  for (char c : major) seed = seed * 10 + (c - '0');
  // Chromium's GREASE brand: characters, version and order all follow the major version.
  static constexpr const char* kChars[] = {" ", "(", ":", "-", ".", "/", ")", ";", "=", "?", "_"};
  static constexpr const char* kVersions[] = {"8", "99", "24"};
  std::string grease = std::string("Not") + kChars[seed % 11] + "A" + kChars[(seed + 1) % 11] + "Brand";
  std::string grease_version = kVersions[seed % 3];
  json::array brands(2), full(2);
  brands[static_cast<std::size_t>(seed % 2)] = json::object{{"brand", grease}, {"version", grease_version}};
  brands[static_cast<std::size_t>((seed + 1) % 2)] = json::object{{"brand", "Chromium"}, {"version", major}};
  full[static_cast<std::size_t>(seed % 2)] = json::object{{"brand", grease}, {"version", grease_version + ".0.0.0"}};
  full[static_cast<std::size_t>((seed + 1) % 2)] =
      json::object{{"brand", "Chromium"}, {"version", std::string(version)}};
  json::object metadata{{"brands", std::move(brands)},
                        {"fullVersionList", std::move(full)},
                        {"fullVersion", std::string(version)},
                        {"platform", "Linux"},
                        {"platformVersion", ""},
                        {"architecture", "x86"},
                        {"bitness", "64"},
                        {"model", ""},
                        {"mobile", false},
                        {"wow64", false}};
  return json::object{{"userAgent", user_agent}, {"platform", "Linux x86_64"}, {"userAgentMetadata", std::move(metadata)}};
}

namespace {

std::string RunVersion(const std::string& executable) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::string flag = "--version";
  char* argv[] = {const_cast<char*>(executable.c_str()), flag.data(), nullptr};
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, executable.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return {};
  }
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char buffer[512];
  while (text.size() < 4096) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    auto n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  ::kill(pid, SIGKILL);  // harmless once it has exited; ends one that hangs
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return ParseBrowserVersion(text);
}

}  // namespace

std::string BrowserVersionOf(const std::string& executable) {
  static std::mutex mu;
  static std::map<std::string, std::string> known;
  std::lock_guard lock(mu);
  auto it = known.find(executable);
  if (it != known.end()) return it->second;
  auto version = RunVersion(executable);
  known.emplace(executable, version);
  return version;
}

}  // namespace ZorvWeb::platform::chromium
