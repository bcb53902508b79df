#pragma once
// A web view without a browser. It records every call with its arguments in order, answers
// scripts and DevTools calls from a table or a function, keeps a history stack, and lets a
// test raise every event. Awaited operations complete after one dispatcher turn.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatcher.h"
#include "platform/web_view.h"

namespace ZorvWeb::platform::sim {

struct SimCall {
  std::string op;                 // the WebView member, "Navigate", "ExecuteScript", ...
  std::vector<std::string> args;  // its arguments as text
  bool operator==(const SimCall&) const = default;
};

class SimBrowserEnvironment;

class SimWebView final : public WebView,
                         public WebViewSurface,
                         public std::enable_shared_from_this<SimWebView> {
 public:
  using ScriptHandler = std::function<Result<std::string>(const std::string& script)>;
  using DevToolsHandler =
      std::function<Result<std::string>(const std::string& method, const std::string& params)>;
  using NavigationOutcome = std::function<NavigationCompletedArgs(const std::string& uri)>;

  SimWebView(Dispatcher& dispatcher, ViewPlacement placement,
             std::weak_ptr<SimBrowserEnvironment> environment);

  // WebView
  Status Navigate(const std::string& uri) override;
  Status NavigateToString(const std::string& html) override;
  std::string Source() const override;
  std::string DocumentTitle() const override;
  void Reload() override;
  void Stop() override;
  void GoBack() override;
  void GoForward() override;
  bool CanGoBack() const override;
  bool CanGoForward() const override;
  Task<Result<std::string>> ExecuteScript(std::string script) override;
  Task<Result<DocumentScriptId>> AddScriptToExecuteOnDocumentCreated(std::string script) override;
  Task<Result<DocumentScriptId>> AddScriptToExecuteOnDocumentAndWorkerCreated(std::string script) override;
  Task<Result<std::string>> CallDevToolsProtocolMethod(std::string method, std::string params_json) override;
  Status PostWebMessageAsString(const std::string& message) override;
  void SetUserAgent(const std::string& user_agent) override;
  std::string UserAgent() const override;
  void SetGeneralAutofillEnabled(bool on) override;
  bool GeneralAutofillEnabled() const override;
  void SetPasswordAutosaveEnabled(bool on) override;
  bool PasswordAutosaveEnabled() const override;
  Event<const WebMessageReceivedArgs&>& WebMessageReceived() override { return web_message_; }
  Event<const WebResourceResponseReceivedArgs&>& WebResourceResponseReceived() override { return response_; }
  Event<NewWindowRequestedArgs&>& NewWindowRequested() override { return new_window_; }
  Event<const PopupWindowOpenedArgs&>& PopupWindowOpened() override { return popup_window_; }
  Event<const NavigationCompletedArgs&>& NavigationCompleted() override { return navigation_completed_; }
  Event<NavigationStartingArgs&>& NavigationStarting() override { return navigation_starting_; }
  Event<const ScriptDialogOpeningArgs&>& ScriptDialogOpening() override { return dialog_; }
  Event<>& Closed() override { return closed_event_; }
  Event<const FileChooserOpeningArgs&>& FileChooserOpening() override { return file_chooser_; }
  Event<const DownloadArgs&>& DownloadChanged() override { return download_; }
  void SetDownloadFolder(const std::string& folder) override;
  ViewPlacement Placement() const override { return placement_; }
  WebViewSurface* Surface() override { return this; }
  void Close() override;
  bool IsClosed() const override { return closed_; }

  // WebViewSurface
  Status StartScreencast(const ScreencastOptions& options, FrameHandler on_frame) override;
  void StopScreencast() override;
  void DispatchMouseEvent(const MouseInput& input) override;
  void DispatchKeyEvent(const KeyInput& input) override;
  void InsertText(const std::string& text) override;
  void SetComposition(const std::string& text, int selection_start, int selection_end) override;
  void SetViewportSize(int width, int height) override;
  Task<Result<ScreencastFrame>> CaptureFrame(int quality) override;
  Task<Status> InstallPageHelper(std::string function_source, HelperMessageHandler on_message) override;
  Task<Result<std::string>> EvaluateInPageHelper(std::string expression) override;
  // Recorded as "SaveResource"; fails when the view is closed.
  Task<Status> SaveResource(std::string url) override;

  // --- inspection ---
  const std::vector<SimCall>& Calls() const { return calls_; }
  std::vector<std::string> CallNames() const;
  // Calls of one operation, in order.
  std::vector<SimCall> CallsOf(const std::string& op) const;
  std::size_t CountOf(const std::string& op) const;
  void ClearCalls() { calls_.clear(); }
  const std::vector<std::string>& DocumentScripts() const { return document_scripts_; }
  // The document scripts that also run in workers.
  const std::vector<std::string>& WorkerScripts() const { return worker_scripts_; }
  const std::vector<std::string>& PostedMessages() const { return posted_messages_; }
  const std::vector<std::string>& History() const { return history_; }
  int HistoryIndex() const { return history_index_; }
  bool ScreencastRunning() const { return static_cast<bool>(frame_handler_); }

  // --- answers ---
  // A fixed answer for one exact script; the handler, when set, is asked first.
  void SetScriptResult(const std::string& script, Result<std::string> json);
  void SetScriptHandler(ScriptHandler handler) { script_handler_ = std::move(handler); }
  void SetDevToolsResult(const std::string& method, Result<std::string> json);
  void SetDevToolsHandler(DevToolsHandler handler) { devtools_handler_ = std::move(handler); }
  // How navigations end; by default each succeeds with status 200 one turn later.
  void SetNavigationOutcome(NavigationOutcome outcome) { outcome_ = std::move(outcome); }
  // Off: navigations stay pending until CompleteNavigation.
  void SetAutoCompleteNavigations(bool on) { auto_complete_ = on; }
  void SetDocumentTitle(std::string title) { title_ = std::move(title); }
  // The next call of `op` fails with `message` (awaited ones complete with it).
  void FailNext(const std::string& op, std::string message);
  // On: scripts get no answer (a page busy for good) until ReleaseScripts or Close; each is
  // then answered as usual.
  void HoldScripts(bool on) { hold_scripts_ = on; }
  void ReleaseScripts();
  std::size_t HeldScripts() const { return held_scripts_.size(); }

  // --- events a page or the browser would raise ---
  void RaiseWebMessage(const std::string& text, const std::string& source = {});
  void RaiseWebMessageJson(const std::string& json, const std::string& source = {});
  void RaiseResponse(WebResourceResponseReceivedArgs args);
  // The page starts a top-level navigation (a link, a form, a redirect): NavigationStarting
  // is raised and, unless a handler cancels it, the view goes there as Navigate does.
  // Returns whether it went.
  bool PageNavigates(const std::string& uri);
  // Returns whether a handler marked the request handled.
  bool RaiseNewWindow(const std::string& uri, bool user_initiated = true);
  bool RaiseNewWindow(NewWindowRequestedArgs args);
  void CompleteNavigation(NavigationCompletedArgs args);
  // The page opens a dialog. Its answer is recorded as the call "AnswerScriptDialog" with
  // "accept" or "cancel" and the text; with no handler it is the default, at once.
  void RaiseScriptDialog(ScriptDialogKind kind, const std::string& message,
                         const std::string& default_text = {});
  // A screencast frame reaches the handler; with ack_by_receiver its `ack` records
  // "AckScreencastFrame" (once), otherwise that is recorded when the handler returns.
  void EmitFrame(const ScreencastFrame& frame);
  // A file input asks for files; the answer is recorded as "AnswerFileChooser" with the paths.
  void RaiseFileChooser(FileChooserMode mode);
  void RaiseDownload(const DownloadArgs& args);
  // What CaptureFrame completes with (an empty frame until set).
  void SetCapturedFrame(ScreencastFrame frame) { captured_frame_ = std::move(frame); }
  // The page helper sends `json`; nothing without an installed helper.
  void RaiseHelperMessage(const std::string& json);
  // The page closed itself or its browser went away: Closed() is raised.
  void CloseFromBrowser();

 private:
  void Record(std::string op, std::vector<std::string> args = {});
  std::optional<std::string> TakeFailure(const std::string& op);
  void GoTo(const std::string& uri, bool push);
  // Raises NavigationStarting; false when a handler cancelled.
  bool Starting(const std::string& uri);
  void ScheduleCompletion(const std::string& uri);

  Dispatcher& dispatcher_;
  ViewPlacement placement_;
  bool ack_by_receiver_ = false;
  Event<const FileChooserOpeningArgs&> file_chooser_;
  Event<const DownloadArgs&> download_;
  ScreencastFrame captured_frame_;
  HelperMessageHandler helper_handler_;
  std::weak_ptr<SimBrowserEnvironment> environment_;
  bool closed_ = false;
  std::vector<SimCall> calls_;
  std::vector<std::string> document_scripts_;
  std::vector<std::string> worker_scripts_;
  std::vector<std::string> posted_messages_;
  std::vector<std::string> history_;
  int history_index_ = -1;
  std::string source_;
  std::string title_;
  std::string user_agent_;
  bool autofill_ = true;
  bool password_autosave_ = true;
  bool auto_complete_ = true;
  std::map<std::string, Result<std::string>> script_results_;
  std::map<std::string, Result<std::string>> devtools_results_;
  ScriptHandler script_handler_;
  DevToolsHandler devtools_handler_;
  NavigationOutcome outcome_;
  std::map<std::string, std::vector<std::string>> failures_;
  bool hold_scripts_ = false;
  std::vector<Promise<bool>> held_scripts_;
  FrameHandler frame_handler_;
  Event<const WebMessageReceivedArgs&> web_message_;
  Event<const WebResourceResponseReceivedArgs&> response_;
  Event<NewWindowRequestedArgs&> new_window_;
  Event<const PopupWindowOpenedArgs&> popup_window_;
  Event<const NavigationCompletedArgs&> navigation_completed_;
  Event<NavigationStartingArgs&> navigation_starting_;
  Event<const ScriptDialogOpeningArgs&> dialog_;
  Event<> closed_event_;
};

}  // namespace ZorvWeb::platform::sim
