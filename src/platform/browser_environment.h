#pragma once
// BrowserEnvironment: one browser process for one user-data folder and its arguments; its
// views share the folder's cookies and storage (or, for a private profile, a context that
// lasts as long as the browser). BrowserLauncher makes environments. All on
// the dispatcher thread; awaited operations resume there. After Close(), or once the browser
// has gone, awaited operations complete with an error.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cookie.h"
#include "platform/event.h"
#include "platform/result.h"
#include "platform/task.h"
#include "platform/web_view.h"

namespace ZorvWeb::platform {

// Kinds of browsing data, with the bit values the program stores and passes around.
enum BrowsingDataKinds : std::uint32_t {
  kDataFileSystems = 1u << 0,
  kDataIndexedDb = 1u << 1,
  kDataLocalStorage = 1u << 2,
  kDataWebSql = 1u << 3,
  kDataCacheStorage = 1u << 4,
  kDataAllDomStorage = 1u << 5,
  kDataCookies = 1u << 6,
  kDataAllSite = 1u << 7,  // all DOM storage and cookies
  kDataDiskCache = 1u << 8,
  kDataDownloadHistory = 1u << 9,
  kDataGeneralAutofill = 1u << 10,
  kDataPasswordAutosave = 1u << 11,
  kDataBrowsingHistory = 1u << 12,
  kDataSettings = 1u << 13,
  kDataAllProfile = 1u << 14,  // everything
  kDataServiceWorkers = 1u << 15,
};

enum class ColorScheme { Light, Dark };

// g++ 12 destroys a braced temporary of an aggregate twice when it stands inside a co_await
// expression: name the options (or a Cookie) first, then move it into the call.
struct EnvironmentOptions {
  std::string user_data_folder;
  // Extra browser arguments as one text ("--lang=de --proxy-server=http://127.0.0.1:9402").
  std::string additional_browser_arguments;
  bool browser_extensions_enabled = false;
  // Origins allowed to reach this machine's local services (the marketplace pages).
  std::vector<std::string> local_network_access_origins;
  // A private profile: every view, cookie and stored item lives in a browsing context of the
  // environment's own that the folder never holds, so nothing is kept once the browser has
  // closed. The word "--incognito" among the arguments asks for it too (see InPrivate).
  bool in_private = false;
  // The user agent of everything the browser runs, shared and service workers included (they
  // take it from the launch, not from a page's override); empty gives the browser's own
  // without "Headless". A view's override still sets its pages, frames and dedicated workers.
  std::string user_agent;
  // The desktop's colour scheme, which pages see as prefers-color-scheme.
  ColorScheme color_scheme = ColorScheme::Light;
  // The screen a browser without a display reports: its size and the taskbar's height at
  // its bottom edge (the available height is the rest).
  int screen_width = 1920;
  int screen_height = 1080;
  int taskbar_height = 40;
  // Added to the browser process's environment (the profile's LANGUAGE and LANG); a pair
  // with an empty value removes that variable.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Whether the options ask for a private profile: in_private, or "--incognito" (quoted or not)
// as one word of the additional arguments.
inline bool InPrivate(const EnvironmentOptions& options) {
  if (options.in_private) return true;
  std::string_view rest = options.additional_browser_arguments;
  while (!rest.empty()) {
    auto start = rest.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    auto word = rest.substr(0, rest.find_first_of(" \t\n"));
    rest.remove_prefix(word.size());
    if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') && word.back() == word.front()) {
      word = word.substr(1, word.size() - 2);
    }
    if (word == "--incognito") return true;
  }
  return false;
}

class BrowserEnvironment {
 public:
  virtual ~BrowserEnvironment() = default;

  virtual const std::string& UserDataFolder() const = 0;
  // Opens a new page (about:blank) in the environment's profile (its private context when
  // InPrivate), which every view of the environment shares.
  virtual Task<Result<std::shared_ptr<WebView>>> CreateView(ViewPlacement placement) = 0;
  // Loads the unpacked extension in `folder`; completes with its id. Applies from the next
  // navigation.
  virtual Task<Result<std::string>> AddBrowserExtension(std::string folder) = 0;
  // Clears the kinds (BrowsingDataKinds bits) for every origin this environment has seen.
  virtual Task<Status> ClearBrowsingData(std::uint32_t kinds) = 0;
  // The cookies a request to `uri` would carry; every cookie of the profile for an empty uri.
  virtual Task<Result<std::vector<Cookie>>> GetCookies(std::string uri) = 0;
  // Stores the cookie, replacing one with the same name, domain and path.
  virtual Task<Status> AddOrUpdateCookie(Cookie cookie) = 0;
  // Deletes the cookie with the cookie's name, domain and path.
  virtual Task<Status> DeleteCookie(Cookie cookie) = 0;
  // Deletes the cookies named `name` that a request to `uri` would carry.
  virtual Task<Status> DeleteCookies(std::string name, std::string uri) = 0;
  virtual Task<Status> DeleteAllCookies() = 0;
  // Ends the browser: drops a private context, asks the browser to close (keeping its data),
  // kills it after a bound, and completes once the process has exited and the folder is free
  // again. Twice is harmless.
  virtual Task<void> Close() = 0;
  virtual bool IsRunning() const = 0;
  // The browser ended without Close() (crashed or killed).
  virtual Event<>& BrowserProcessExited() = 0;
};

class BrowserLauncher {
 public:
  virtual ~BrowserLauncher() = default;
  // Starts a browser for the folder (created when missing). Fails at once when the folder
  // is in use by a live environment of this program; waits while one is still closing.
  virtual Task<Result<std::shared_ptr<BrowserEnvironment>>> CreateEnvironment(EnvironmentOptions options) = 0;
  // The user agent a launch without one of its own gives what it runs: the browser's own
  // desktop one, without "Headless"; empty when the browser cannot tell its version.
  virtual std::string DefaultUserAgent() = 0;
};

}  // namespace ZorvWeb::platform
