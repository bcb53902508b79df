#include "platform/chromium/chromium_config.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "platform/chromium/chromium_version.h"

namespace ZorvWeb::platform::chromium {

Result<std::vector<std::string>> SplitArguments(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        word += c;
      }
      continue;
    }
    if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && i + 1 < text.size() &&
                 std::string_view("\"\\$`").find(text[i + 1]) != std::string_view::npos) {
        word += text[++i];
      } else {
        word += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) out.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
    } else {
      word += c;
    }
  }
  if (quote) return Fail("unclosed quote in browser arguments");
  if (in_word) out.push_back(std::move(word));
  return out;
}

const std::vector<std::string>& QuietFlags() {
  static const std::vector<std::string> flags = {
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
  };
  return flags;
}

namespace {

bool Dropped(const std::string& arg) {
  // Chromium opens only its first window in the incognito profile; pages made over the
  // protocol would still land in the folder's profile.
  if (arg == "--incognito") return true;
  for (std::string_view prefix :
       {"--remote-debugging-port", "--remote-debugging-address", "--remote-debugging-pipe",
        "--remote-debugging-io-pipes", "--user-data-dir"}) {
    if (arg.rfind(prefix, 0) == 0 && (arg.size() == prefix.size() || arg[prefix.size()] == '=')) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<std::string>> BuildChromiumArgv(const ChromiumConfig& config,
                                                   const EnvironmentOptions& options,
                                                   const LaunchFacts& facts) {
  if (options.user_data_folder.empty()) return Fail("no user-data folder");
  auto profile = SplitArguments(options.additional_browser_arguments);
  if (!profile) return Fail(profile.ErrorText());
  std::vector<std::string> argv{config.executable};
  argv.insert(argv.end(), QuietFlags().begin(), QuietFlags().end());
  if (facts.as_root) argv.push_back("--no-sandbox");
  bool headless =
      config.headless == HeadlessMode::On || (config.headless == HeadlessMode::Auto && !facts.has_display);
  if (headless) argv.push_back("--headless");
  argv.push_back("--user-data-dir=" + options.user_data_folder);
  argv.push_back("--remote-debugging-pipe");
  if (options.browser_extensions_enabled) argv.push_back("--enable-unsafe-extension-debugging");
  std::vector<std::string> given;
  const std::vector<std::string>& profile_args = profile.Value();
  for (const auto* list : {&profile_args, &config.extra_arguments}) {
    for (const auto& arg : *list) {
      if (!Dropped(arg)) given.push_back(arg);
    }
  }
  auto find_switch = [&](std::string_view name) {
    std::string prefix = std::string(name) + "=";
    for (auto it = given.rbegin(); it != given.rend(); ++it) {
      if (*it == name || it->rfind(prefix, 0) == 0) return std::next(it).base();
    }
    return given.end();
  };
  // Chromium takes the last of a repeated switch: ours come first, so a profile's wins.
  if (auto blink = find_switch("--disable-blink-features"); blink == given.end()) {
    argv.push_back("--disable-blink-features=AutomationControlled");
  } else if (blink->find("AutomationControlled") == std::string::npos) {
    *blink += blink->find('=') == std::string::npos ? "=AutomationControlled" : ",AutomationControlled";
  }
  if (find_switch("--user-agent") == given.end()) {
    std::string agent = options.user_agent.empty() ? DesktopUserAgent(facts.browser_version) : options.user_agent;
    if (!agent.empty()) argv.push_back("--user-agent=" + agent);
  }
  if (options.color_scheme == ColorScheme::Dark && find_switch("--force-dark-mode") == given.end())
    argv.push_back("--force-dark-mode");
  if (headless && find_switch("--screen-info") == given.end()) {
    int width = std::max(options.screen_width, 320);
    int height = std::max(options.screen_height, 240);
    int taskbar = std::clamp(options.taskbar_height, 1, height / 2);
    argv.push_back("--screen-info={0,0 " + std::to_string(width) + "x" + std::to_string(height) +
                   " workAreaBottom=" + std::to_string(taskbar) + "}");
    // Windows open a little below and right of the corner (10 px more for each); a window
    // size of the profile's is cut to what the work area holds from there.
    if (auto size = find_switch("--window-size"); size != given.end()) {
      auto text = std::string_view(*size).substr(std::min(size->size(), std::string_view("--window-size=").size()));
      auto comma = text.find(',');
      int w = 0, h = 0;
      if (comma != std::string_view::npos &&
          std::from_chars(text.data(), text.data() + comma, w).ec == std::errc() &&
          std::from_chars(text.data() + comma + 1, text.data() + text.size(), h).ec == std::errc()) {
        w = std::clamp(w, 100, width - 40);
        h = std::clamp(h, 100, height - taskbar - 40);
        *size = "--window-size=" + std::to_string(w) + "," + std::to_string(h);
      }
    }
  }
  argv.insert(argv.end(), given.begin(), given.end());
  argv.push_back("about:blank");
  return argv;
}

Result<ChromiumConfig> ChromiumConfig::FromEnvironment() {
  ChromiumConfig config;
  if (const char* exe = std::getenv("ZORV_CHROMIUM"); exe && *exe) config.executable = exe;
  if (const char* args = std::getenv("ZORV_CHROMIUM_ARGS"); args && *args) {
    auto split = SplitArguments(args);
    if (!split) return Fail("ZORV_CHROMIUM_ARGS: " + split.ErrorText());
    config.extra_arguments = std::move(split.Value());
  }
  if (const char* h = std::getenv("ZORV_CHROMIUM_HEADLESS"); h && *h) {
    config.headless = std::string_view(h) == "0" ? HeadlessMode::Off : HeadlessMode::On;
  }
  if (const char* o = std::getenv("ZORV_CHROMIUM_OUTPUT"); o && std::string_view(o) == "1") {
    config.keep_browser_output = true;
  }
  return config;
}

}  // namespace ZorvWeb::platform::chromium
