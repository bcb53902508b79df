#pragma once
// One page target of a Chromium environment, attached with its own flat session; frames in
// other processes are attached too, so document-created scripts and overrides reach them.

#include <boost/json/object.hpp>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/chromium/cdp_connection.h"
#include "platform/web_view.h"

namespace ZorvWeb::platform::chromium {

class ChromiumEnvironment;

class ChromiumWebView final : public WebView,
                              public WebViewSurface,
                              public std::enable_shared_from_this<ChromiumWebView> {
 public:
  ChromiumWebView(std::shared_ptr<ChromiumEnvironment> environment, ViewPlacement placement);
  ~ChromiumWebView() override;

  // Creates the target and attaches it; completes when the page is ready for calls.
  static Task<Result<std::shared_ptr<ChromiumWebView>>> Create(
      std::shared_ptr<ChromiumEnvironment> environment, ViewPlacement placement);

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
  std::string UserAgent() const override { return user_agent_; }
  void SetGeneralAutofillEnabled(bool on) override { autofill_ = on; }
  bool GeneralAutofillEnabled() const override { return autofill_; }
  void SetPasswordAutosaveEnabled(bool on) override { password_autosave_ = on; }
  bool PasswordAutosaveEnabled() const override { return password_autosave_; }
  Event<const WebMessageReceivedArgs&>& WebMessageReceived() override { return web_message_; }
  Event<const WebResourceResponseReceivedArgs&>& WebResourceResponseReceived() override { return response_; }
  Event<NewWindowRequestedArgs&>& NewWindowRequested() override { return new_window_; }
  Event<const PopupWindowOpenedArgs&>& PopupWindowOpened() override { return popup_window_; }
  Event<const NavigationCompletedArgs&>& NavigationCompleted() override { return navigation_completed_; }
  // Document requests are held for it from the first time it is asked for.
  Event<NavigationStartingArgs&>& NavigationStarting() override;
  Event<const ScriptDialogOpeningArgs&>& ScriptDialogOpening() override { return dialog_; }
  Event<>& Closed() override { return closed_event_; }
  Event<const FileChooserOpeningArgs&>& FileChooserOpening() override { return file_chooser_; }
  Event<const DownloadArgs&>& DownloadChanged() override { return download_; }
  void SetDownloadFolder(const std::string& folder) override;
  ViewPlacement Placement() const override { return placement_; }
  WebViewSurface* Surface() override { return this; }
  void Close() override;
  bool IsClosed() const override { return closed_; }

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
  Task<Status> SaveResource(std::string url) override;

  const std::string& TargetId() const { return target_id_; }
  // The page's own session and the connection it is on, for whoever follows the page's
  // protocol events (tests wait on them).
  const std::string& SessionId() const { return session_; }
  const std::shared_ptr<CdpConnection>& Connection() const { return cdp_; }
  // The name of the page-to-host binding (tests check that pages cannot see it).
  const std::string& BindingName() const { return binding_; }

 private:
  friend class ChromiumEnvironment;
  bool Usable() const;
  // `prefix` and 20 random letters and digits: a name the page cannot guess.
  static std::string RandomName(const char* prefix);
  void OnEvent(const std::string& method, const boost::json::object& params);
  void OnChildEvent(const std::string& session, const std::string& method, const boost::json::object& params);
  void AttachChild(const boost::json::object& params);
  // A pop-up this view's pages opened, held before it runs (the environment hands it over).
  void AttachPopup(const std::string& session, const std::string& target_id);
  // What becomes of a window the page opened, once its target is known.
  struct PendingWindow {
    bool close = false;
    bool own_window = false;
    PopupWindowOpenedArgs opened;
  };
  void Decide(const std::string& target_id, PendingWindow fate);
  // Subscribes to the view's own session and sets it up; the page has not run yet.
  Task<Status> SetUpOwnSession();
  static Task<void> AdoptPopupTask(std::shared_ptr<ChromiumWebView> opener, std::string session,
                                   std::string target_id, PopupWindowOpenedArgs args);
  void SetUpDocumentSession(const std::string& session);
  void SetUpWorkerSession(const std::string& session);
  void Watch(const std::string& session);
  // A child's session has ended (its target closed or went away).
  void ForgetChild(const std::string& session);
  void SendOverride(const std::string& method, const boost::json::object& params);
  void OnNetworkEvent(const std::string& method, const boost::json::object& params);
  void OnResponse(const boost::json::object& params);
  void OnWindowOpen(const boost::json::object& params);
  void OnDocumentRequest(const boost::json::object& params);
  // A dialog of the page or of one of its frames' sessions; it is answered on that session.
  void OnDialog(const std::string& session, const boost::json::object& params);
  void OnPopupCreated(const std::string& target_id);
  void OnTargetInfo(const boost::json::object& info);
  void OnTargetGone();
  void RaiseCompleted(bool success, std::string error);
  void RefreshHistory();
  void Remember(const std::string& method, const boost::json::object& params);
  void MarkClosed();
  static Task<void> NavigateTask(std::shared_ptr<ChromiumWebView> self, std::string url);
  static Task<void> HistoryTask(std::shared_ptr<ChromiumWebView> self, int step);
  static Task<void> RefreshHistoryTask(std::shared_ptr<ChromiumWebView> self);
  // The drawing hook's share of the page session's events (chromium_web_view_surface.cpp);
  // true when the event was one of its own.
  bool OnSurfaceEvent(const std::string& method, const boost::json::object& params);
  void OnScreencastFrame(const boost::json::object& params);
  void OnFileChooser(const boost::json::object& params);
  // Browser.downloadWillBegin and Browser.downloadProgress of this page (from the environment).
  void OnDownloadEvent(const std::string& method, const boost::json::object& params);
  static Task<void> FileChooserTask(std::shared_ptr<ChromiumWebView> self, int backend_node, bool multiple);
  static Task<void> ViewportTask(std::shared_ptr<ChromiumWebView> self);

  std::shared_ptr<ChromiumEnvironment> environment_;
  std::shared_ptr<CdpConnection> cdp_;
  ViewPlacement placement_;
  std::string target_id_;
  std::string session_;
  std::string binding_;
  std::string dispatch_;
  std::vector<EventToken> subscriptions_;
  bool closed_ = false;
  std::string source_;
  std::string title_;
  bool can_go_back_ = false;
  bool can_go_forward_ = false;
  int last_status_ = 0;
  bool suppress_error_load_ = false;
  bool error_page_seen_ = false;
  std::set<int> top_contexts_;
  std::vector<std::string> scripts_;  // the shim first, then in the order added
  std::vector<std::string> worker_scripts_;
  std::set<std::string> workers_;  // sessions of dedicated workers (also in children_)
  std::vector<std::pair<std::string, boost::json::object>> overrides_;  // per-target state to replay
  std::set<std::string> children_;
  std::map<std::string, std::string> request_methods_;
  std::deque<std::string> unclaimed_popups_;        // pop-up targets before their report
  std::deque<PendingWindow> pending_windows_;        // reports before their target
  std::map<std::string, PopupWindowOpenedArgs> own_windows_;  // by target id, until attached
  std::string user_agent_;
  bool autofill_ = true;
  bool password_autosave_ = true;
  FrameHandler frame_handler_;
  bool ack_by_receiver_ = false;
  int window_id_ = 0;  // the browser window of the target, once asked
  std::pair<int, int> viewport_wanted_{0, 0};
  std::pair<int, int> viewport_applied_{0, 0};
  bool viewport_busy_ = false;
  std::string helper_world_;  // empty until a page helper is installed
  std::string helper_binding_;
  std::string helper_source_;
  int helper_context_ = 0;  // the helper world of the top document; 0 while there is none
  HelperMessageHandler helper_handler_;
  std::map<std::string, DownloadArgs> downloads_;  // by the browser's id, until they end
  int saved_resources_ = 0;
  Event<const FileChooserOpeningArgs&> file_chooser_;
  Event<const DownloadArgs&> download_;
  Event<const WebMessageReceivedArgs&> web_message_;
  Event<const WebResourceResponseReceivedArgs&> response_;
  Event<NewWindowRequestedArgs&> new_window_;
  Event<const PopupWindowOpenedArgs&> popup_window_;
  Event<const NavigationCompletedArgs&> navigation_completed_;
  Event<NavigationStartingArgs&> navigation_starting_;
  bool holding_documents_ = false;
  Event<const ScriptDialogOpeningArgs&> dialog_;
  Event<> closed_event_;
};

}  // namespace ZorvWeb::platform::chromium
