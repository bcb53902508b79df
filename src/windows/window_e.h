#pragma once
// The profile manager "ZorvWeb.WindowE": every profile of the view model edited row by row,
// the proxy-source settings, the grid cell size, the saved cookie sets, the export and import
// of the cookie sets and of the whole model, the apply that reopens the shown tabs, and the
// notice page. Row actions take the profile's position in Items; one outside the list does
// nothing. Closing only hides it (and saves the data file) until the program ends.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/dwiew_mode.h"
#include "platform/event.h"

namespace ZorvWeb {

class Tool;
namespace platform {
class Shell;
class WebView;
class WindowHost;
}  // namespace platform

// What the manager reaches in the windows beside it; the program's wiring fills these, and
// an empty one does nothing.
struct WindowEHooks {
  // The cookie window, made on the first activation; shown for a profile; closed for good.
  std::function<void()> make_cookie_window;
  std::function<void(std::int32_t profile)> show_cookie_window;
  std::function<void()> close_cookie_window;
  // The script-set editor, shown for a profile.
  std::function<void(std::int32_t profile)> show_script_editor;
  // Makes the notice page's view, once, on the first activation that finds NoticeUrl set;
  // the wiring hands it back through SetNoticeView once it exists.
  std::function<void()> make_notice_view;
  // Selects the main window's tab at this position (-1: none).
  std::function<void(std::int32_t tab)> select_tab;
};

class WindowE {
 public:
  static constexpr int kWidth = 1840;
  static constexpr int kHeight = 800;
  static constexpr const char* kCaption = "提示";
  static constexpr const char* kNameTooShort = "此CK输入名字太短！";
  static constexpr const char* kAlreadyThere = "此CK已经存在！";
  static constexpr const char* kBadProxyFormat = "格式又问题请联系作者！";
  static constexpr const char* kCookieSetApplied = "请注导入成功，请刷新网页即可！";
  static constexpr const char* kCookiesImported = "导入成功！";
  static constexpr const char* kIpSwitched = "Ip切换成功！";
  // What the user is told instead when nothing was imported or switched.
  static constexpr const char* kBrowserNotOpen = "此浏览器没有打开，没有导入Cookie！";
  static constexpr const char* kNoCookieSetChosen = "没有选择Cookie组，没有导入！";
  static constexpr const char* kCookieTextUnreadable = "Cookie文本格式不对，没有导入！";
  static constexpr const char* kProxyNotRunning = "此浏览器没有打开或没有启用代理，IP没有切换！";
  static constexpr const char* kNoNewProxy = "没有取到新的代理，IP没有切换！";
  // The end of the forwarders: what the button says meanwhile, and what the user is told.
  static constexpr const char* kEndingForwarders = "正在结束转发…";
  static constexpr const char* kNoForwarders = "没有要结束的转发。";
  static std::string ForwardersEndedText(int ended);

  WindowE(Tool& tool, platform::WindowHost& host, platform::Shell& shell, WindowEHooks hooks = {});
  ~WindowE();
  WindowE(const WindowE&) = delete;
  WindowE& operator=(const WindowE&) = delete;

  // Stops and closes the notice view and the cookie window, stores whether a close really
  // closes, then closes: only the program's exit passes true.
  void CloseWindow(bool really);
  const DWiewModePtr& mdWiewMode() const;

  // First activation only: size, icon, centred in the work area; then (posted) the cookie
  // window is made and the notice rule starts to watch the notice view.
  void Window_Activated();
  // The close request: true keeps the window (hidden). The data file is saved either way.
  bool Window_Closed();

  // The notice view, once the wiring has made it; it loads NoticeUrl when there is one.
  void SetNoticeView(std::shared_ptr<platform::WebView> view);
  // Whether a navigation of the notice view to `uri` stays inside: only NoticeUrl, exactly.
  static bool NoticeStaysInside(const std::string& uri, const std::string& notice_url);
  void NoticeView_NavigationStarting(const std::string& uri, bool& cancel);

  // ---- the page ----
  void SelectAll_Click();
  bool SelectAllState() const { return select_all_state_; }
  // The selected cookie set's position, or nullopt.
  void RemoveCookieSet_Click(std::optional<std::size_t> selected);
  void ClearCookieSets_Click();
  // Returns whether the set was added (the view then empties its two boxes).
  bool AddCookieSet_Click(const std::string& name, const std::string& cookies);
  void ImportCookieSets_Click();
  void ExportCookieSets_Click();
  void FetchProxies_Click();
  // Returns at once: the forwarders end beside the UI thread and the user is told when they
  // are gone. A click while they are ending does nothing.
  void KillForwarders_Click();
  bool EndingForwarders() const { return ending_forwarders_; }
  // Called when the end starts and when it is over (the view shows the button busy).
  void OnEndingForwardersChanged(std::function<void()> changed) { ending_changed_ = std::move(changed); }
  void Apply_Click() { ApplyChanges(); }
  void ApplyChanges();
  void ExportModel_Click();
  void ImportModel_Click();

  // The integer boxes: a text that is not a 32-bit integer changes nothing. Either way the
  // box should show the stored value afterwards.
  enum class IntegerBox { Dssxipc, Width, Height, Ccount };
  void IntegerBox_Committed(IntegerBox box, const std::string& text);
  std::int32_t IntegerBoxValue(IntegerBox box) const;
  static std::optional<std::int32_t> ParseInt32(const std::string& text);

  // ---- a row ----
  void ClearSiteData_Click(std::int32_t profile);
  void ClearStorage_Click(std::int32_t profile);
  void CookieWindow_Click(std::int32_t profile);
  void ApplyCookieSet_Click(std::int32_t profile);
  void ImportCookies_Click(std::int32_t profile);
  void ExportCookies_Click(std::int32_t profile);
  void NewUa_Click(std::int32_t profile);
  void NewFingerprint_Click(std::int32_t profile);
  void RestartProxy_Click(std::int32_t profile);
  void SwitchIp_Click(std::int32_t profile);
  // The names of the script-set menu, in JctextItems order.
  std::vector<std::string> ScriptSetMenu() const;
  void ScriptSetItem_Click(std::int32_t profile, std::int32_t position);
  void ScriptManager_Click(std::int32_t profile);
  void DeleteProfile_Click(std::int32_t profile);
  void AddCopies_Click(std::int32_t profile);
  void OpenFolder_Click(std::int32_t profile);

  // ---- the cookie-set list as text ----
  static std::string CookieSetListText(const ObservableVector<DlistHstring>& sets);
  // Appends the sets of `text` in order until the first element that is not an object with
  // string "Name" and "Name2"; returns how many were appended.
  static std::size_t ImportCookieSetList(const std::string& text, ObservableVector<DlistHstring>& sets);

  platform::WebView* NoticeView() const { return notice_view_.get(); }

 private:
  EdgeControlModelPtr Profile(std::int32_t index) const;
  void SelectTab(std::int32_t profile);
  void RefreshLiveControl(std::int32_t profile);
  void ClearAndRefresh(std::int32_t profile, bool keepCookies);
  void Tell(const std::string& text, unsigned icon);
  void WatchNotice();
  void AskForNoticeView();
  bool ProxyRunsFor(std::int32_t profile) const;

  Tool& tool_;
  platform::WindowHost& host_;
  platform::Shell& shell_;
  WindowEHooks hooks_;
  bool first_activation_ = true;
  bool select_all_state_ = false;
  bool really_close_ = false;
  bool cookie_window_made_ = false;
  bool notice_watched_ = false;
  bool notice_asked_ = false;
  bool ending_forwarders_ = false;
  std::function<void()> ending_changed_;
  std::shared_ptr<platform::WebView> notice_view_;
  platform::EventToken notice_token_ = 0;
  platform::EventToken notice_window_token_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ZorvWeb
