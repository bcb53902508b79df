#pragma once
// WebView: one page of a browser environment (a tab's browser, a hidden task page, a pop-up
// window's page). Everything here runs on the dispatcher thread; awaited operations resume
// there. Once the view is closed, or its browser has gone, every operation does nothing:
// awaited ones complete with an error, the rest return an error or an empty value.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/event.h"
#include "platform/result.h"
#include "platform/task.h"
#include "platform/web_view_surface.h"

namespace ZorvWeb::platform {

class BrowserEnvironment;
class WebView;

// Where a view is shown; a backend without windows only records it.
enum class ViewPlacement { TabSlot, HiddenTaskView, OwnWindow };

struct WebMessageReceivedArgs {
  std::string source;               // address of the top document that posted it
  std::string json;                 // the posted value as JSON text
  std::optional<std::string> text;  // set only when a string was posted
};

struct WebResourceResponseReceivedArgs {
  std::string uri;
  std::string method;  // empty when the backend does not know it
  int status = 0;
  std::string reason;
  // Header names as the server sent them (lower case over HTTP/2); look up with HeaderValue.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct NewWindowRequestedArgs {
  std::string uri;
  bool user_initiated = false;
  // The page asked for a pop-up window (a size, no toolbar) rather than a tab.
  bool popup = false;
  // The new page keeps `window.opener` (opened without noopener or noreferrer).
  bool can_reach_opener = false;
  int width = 0;  // the size the page asked for, CSS pixels; 0 when it named none
  int height = 0;
  // A window left open would get a view of its own (someone takes PopupWindowOpened).
  bool own_view_possible = false;
  // A handler sets this to keep the window from opening; the backend then closes it.
  bool handled = false;
};

// A top-level navigation is about to start: the program's own (Navigate) and the page's
// (links, forms, script, redirects). A handler sets `cancel` to keep it from happening; the
// page then stays as it was. A cancelled Navigate() still ends with a failed
// NavigationCompleted; a cancelled navigation of the page's own reports nothing.
struct NavigationStartingArgs {
  std::string uri;
  bool cancel = false;
};

// A new window the handlers left open, with a view of its own (placement OwnWindow).
struct PopupWindowOpenedArgs {
  std::shared_ptr<WebView> view;
  std::string uri;  // what the opener asked for
  int width = 0;    // as in NewWindowRequestedArgs
  int height = 0;
};

struct NavigationCompletedArgs {
  bool success = false;
  int http_status = 0;     // 0 when unknown or failed before a response
  std::string error_text;  // empty on success
};

// alert, confirm, prompt, or the question a page asks before it is left.
enum class ScriptDialogKind { Alert, Confirm, Prompt, BeforeUnload };

struct ScriptDialogOpeningArgs {
  ScriptDialogKind kind = ScriptDialogKind::Alert;
  std::string uri;  // address of the document that opened it
  std::string message;
  std::string default_text;  // the prompt's suggested answer; empty for the other kinds
  // Closes the dialog: accept is OK (leave, for BeforeUnload), otherwise Cancel; `text` is
  // what a prompt gives back on OK. Dispatcher thread, at once or later; only the first
  // call counts, and nothing happens once the view has closed.
  std::function<void(bool accept, const std::string& text)> answer;
};

// What a dialog nobody handles gets at once, so a page never waits: an alert is closed, a
// leave-page question lets the page go, confirm and prompt are cancelled (false and null).
inline bool AcceptedByDefault(ScriptDialogKind kind) {
  return kind == ScriptDialogKind::Alert || kind == ScriptDialogKind::BeforeUnload;
}

// A file input of the page asks for files.
enum class FileChooserMode { Open, OpenMultiple, Folder };

struct FileChooserOpeningArgs {
  FileChooserMode mode = FileChooserMode::Open;
  // Gives the input these files (absolute paths; a folder for Folder); an empty list leaves
  // it as it was. Dispatcher thread, at once or later; only the first call counts.
  std::function<void(std::vector<std::string> paths)> answer;
};

enum class DownloadState { InProgress, Completed, Canceled };

struct DownloadArgs {
  std::string id;         // the same for every report of one download
  std::string uri;        // set on the first report
  std::string file_name;  // the name the page suggests, without any folder
  double received_bytes = 0;
  double total_bytes = 0;  // 0 when unknown
  DownloadState state = DownloadState::InProgress;
  std::string path;  // where the file is, once Completed
};

struct DocumentScriptId {
  std::string value;
};

class WebView {
 public:
  virtual ~WebView() = default;

  // Starts loading `uri` and returns at once; an address that is not an absolute URI is
  // refused with an error and nothing happens. NavigationCompleted reports the end.
  virtual Status Navigate(const std::string& uri) = 0;
  // Shows `html` as a new document (scripts of the document-created list run in it).
  virtual Status NavigateToString(const std::string& html) = 0;
  // Address of the top document now shown; empty before the first navigation or when closed.
  virtual std::string Source() const = 0;
  // Title of the top document; empty when closed.
  virtual std::string DocumentTitle() const = 0;
  // Returns at once; nothing when closed.
  virtual void Reload() = 0;
  virtual void Stop() = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  // What the navigation history allowed at the last navigation; false when closed.
  virtual bool CanGoBack() const = 0;
  virtual bool CanGoForward() const = 0;

  // Runs `script` in the top document. Completes with the JSON text of its completion value;
  // "null" for undefined, a thrown exception, or a value JSON cannot hold. Fails when the
  // browser gives no readable answer within the backend's time limit for scripts.
  virtual Task<Result<std::string>> ExecuteScript(std::string script) = 0;
  // Adds a script that runs in every new document of every frame before the page's own
  // scripts, after those added before it. Completes once it applies to the next document.
  virtual Task<Result<DocumentScriptId>> AddScriptToExecuteOnDocumentCreated(std::string script) = 0;
  // The same, and the script also runs in every worker the profile's pages start afterwards
  // (dedicated workers of this view's pages, frames and pop-ups; shared and service workers
  // of the profile), before the worker's own code. In a worker it runs as a classic script
  // in the worker's global scope (`self`; no `window`, no `document`), once per worker; a
  // shared or service worker runs each distinct script text once, whichever views added it.
  // Its value and exceptions are dropped. Workers already running are not reached.
  virtual Task<Result<DocumentScriptId>> AddScriptToExecuteOnDocumentAndWorkerCreated(std::string script) = 0;
  // Calls a DevTools protocol method on this page with parameters as JSON object text;
  // completes with the result object as JSON text, or the browser's error message; fails
  // when no readable answer comes within the backend's time limit for such calls. Overrides
  // (user agent, device metrics, touch, time zone, locale, media, extra headers) also reach
  // what the page opens later, before it runs: frames, pop-ups, and for the user agent and
  // headers its workers.
  virtual Task<Result<std::string>> CallDevToolsProtocolMethod(std::string method,
                                                               std::string params_json) = 0;
  // Delivers `message` to the top document as a `message` event of window.chrome.webview.
  virtual Status PostWebMessageAsString(const std::string& message) = 0;

  // Settings. The user agent applies from the next request; empty gives back the browser's own.
  virtual void SetUserAgent(const std::string& user_agent) = 0;
  virtual std::string UserAgent() const = 0;
  virtual void SetGeneralAutofillEnabled(bool on) = 0;
  virtual bool GeneralAutofillEnabled() const = 0;
  virtual void SetPasswordAutosaveEnabled(bool on) = 0;
  virtual bool PasswordAutosaveEnabled() const = 0;

  // Events, raised on the dispatcher thread. Only messages of the top document are raised.
  virtual Event<const WebMessageReceivedArgs&>& WebMessageReceived() = 0;
  // Every response of every frame, headers included.
  virtual Event<const WebResourceResponseReceivedArgs&>& WebResourceResponseReceived() = 0;
  // The page asks for a new window; handlers may set `handled`.
  virtual Event<NewWindowRequestedArgs&>& NewWindowRequested() = 0;
  // A window no handler took got a view of its own; whoever keeps `view` shows it. With no
  // handler added, the window stays a page of the browser that nothing draws.
  virtual Event<const PopupWindowOpenedArgs&>& PopupWindowOpened() = 0;
  virtual Event<const NavigationCompletedArgs&>& NavigationCompleted() = 0;
  // Top-level navigations as they start; handlers may cancel them. A backend may begin
  // watching only once this is first asked for, so ask before the navigations that matter.
  virtual Event<NavigationStartingArgs&>& NavigationStarting() = 0;
  // A dialog of the page waits for `answer`; with no handler added, the backend answers it
  // at once as AcceptedByDefault says. A handler that is added must answer, now or later.
  virtual Event<const ScriptDialogOpeningArgs&>& ScriptDialogOpening() = 0;
  // A file input wants files; with no handler added, it stays as it was (the page never waits).
  virtual Event<const FileChooserOpeningArgs&>& FileChooserOpening() = 0;
  // A download of this page began or moved on. Downloads are saved in the folder set with
  // SetDownloadFolder, under the name the page suggests (made unique); without one the
  // browser keeps its own behaviour.
  virtual Event<const DownloadArgs&>& DownloadChanged() = 0;
  // Dispatcher thread. Where the downloads of this page's browser (all its pages) go from now
  // on; empty gives back the browser's own behaviour. Ignored when closed.
  virtual void SetDownloadFolder(const std::string& folder) = 0;
  // The view closed itself or its browser went away (not raised by Close()).
  virtual Event<>& Closed() = 0;

  virtual ViewPlacement Placement() const = 0;
  // The drawing hook; null when the backend cannot draw the page elsewhere.
  virtual WebViewSurface* Surface() = 0;
  // Closes the page; later calls do nothing. Returns at once.
  virtual void Close() = 0;
  virtual bool IsClosed() const = 0;
};

// Case-insensitive header lookup; empty when absent.
inline std::string HeaderValue(const WebResourceResponseReceivedArgs& args, std::string_view name) {
  auto lower = [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  for (const auto& [k, v] : args.headers) {
    if (k.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size() && same; ++i) same = lower(k[i]) == lower(name[i]);
    if (same) return v;
  }
  return {};
}

}  // namespace ZorvWeb::platform
