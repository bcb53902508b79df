#pragma once
// Where the browser comes from and how it is started. Pure functions, no process started.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser_environment.h"
#include "platform/result.h"

namespace ZorvWeb::platform::chromium {

enum class HeadlessMode { Auto, On, Off };  // Auto: headless when no display is set

struct ChromiumConfig {
  std::string executable = "chromium";       // a name is searched on PATH
  std::vector<std::string> extra_arguments;  // appended to every launch (tests: resolver rules)
  HeadlessMode headless = HeadlessMode::Auto;
  bool keep_browser_output = false;  // browser stdout/stderr to ours instead of /dev/null
  std::chrono::milliseconds launch_timeout{30000};
  std::chrono::milliseconds close_timeout{5000};
  // Time limits of calls to the browser; a call not answered by then fails. Scripts get their
  // own (a page busy for ever), navigations a long one (their answer waits for the server).
  std::chrono::milliseconds call_timeout{30000};
  std::chrono::milliseconds script_timeout{30000};
  std::chrono::milliseconds navigation_timeout{300000};

  // ZORV_CHROMIUM (executable), ZORV_CHROMIUM_ARGS (shell-quoted arguments),
  // ZORV_CHROMIUM_HEADLESS (1 or 0), ZORV_CHROMIUM_OUTPUT (1 keeps the browser's output).
  static Result<ChromiumConfig> FromEnvironment();
};

// Splits an argument text the way a POSIX shell splits words: blanks separate, single and
// double quotes group, a backslash escapes. No expansion of any kind. Error on an open quote.
Result<std::vector<std::string>> SplitArguments(std::string_view text);

// The quiet flags every launch gets.
const std::vector<std::string>& QuietFlags();

struct LaunchFacts {
  bool as_root = false;
  bool has_display = false;
  std::string browser_version;  // "156.0.8078.149"; empty when unknown
};

// The full argument vector of one launch, executable first. Arguments that would open a
// debugging port or move the user-data folder are dropped from the profile's and extra text,
// and so is "--incognito": a private profile gets its context over the protocol instead.
// Every launch looks like a desktop browser: no automation flag for pages to see, a desktop
// user agent (the options' or one made from the version), the options' colour scheme, and
// without a display a screen with a taskbar. A profile's own --user-agent or --screen-info
// wins; its --disable-blink-features gets AutomationControlled added, and its --window-size
// is cut to fit the screen's work area.
Result<std::vector<std::string>> BuildChromiumArgv(const ChromiumConfig& config,
                                                   const EnvironmentOptions& options,
                                                   const LaunchFacts& facts);

}  // namespace ZorvWeb::platform::chromium
