#pragma once
// The program-wide state and the helpers every window calls. There is one instance, `mytool`.
// It is read and written on the dispatcher (UI) thread only.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/dlist_hstring.h"
#include "model/dwiew_mode.h"
#include "model/edge_control_model.h"
#include "model/jctext.h"
#include "model/model_environment.h"
#include "platform/dialog.h"
#include "tool/i_edge_control.h"
#include "tool/settings.h"
#include "tool/text_encoding.h"

namespace ZorvWeb {

namespace platform {
class Dialogs;
class Dispatcher;
class FilePicker;
class WindowHost;
class InstanceLock;
class MessageBox;
class Processes;
class Shell;
}  // namespace platform

class ZDHWindow;
class TabView;
class ProxyWork;

// The platform services the state works through; chosen by main or by a test fixture.
struct ToolServices {
  platform::Dispatcher* dispatcher = nullptr;
  platform::MessageBox* message_box = nullptr;
  platform::FilePicker* file_picker = nullptr;
  platform::InstanceLock* instance_lock = nullptr;
  platform::Processes* processes = nullptr;
  platform::Shell* shell = nullptr;
  platform::Dialogs* dialogs = nullptr;
};

// A started forwarder process; pid 0 when none was started.
struct ProcessRecord {
  int pid = 0;
};

// A proxy text in the four-field form, taken apart.
struct ProxyText {
  std::string host;  // an IPv6 address without brackets
  std::string port;
  std::string user;  // empty unless has_credentials
  std::string pass;  // empty unless has_credentials
  // Every user field but exactly one blank is a login, an empty user with a password too.
  bool has_credentials = false;
};

// Slots of Tool::Scripts.
enum ScriptSlot : std::size_t {
  kExtraScript = 0,
  kFingerprintScript = 1,
  kPageMonitorScript = 2,
  kWsHookScript = 3,
  kMarketApiScript = 4,
  kPageHelperScript = 5,
};

inline constexpr const char* kImportFailed = "导入失败！";

class Tool final : public ModelEnvironment {
 public:
  Tool();
  Tool(Tool&&) = default;
  Tool& operator=(Tool&&) = default;

  // ---- state, in declaration order ----
  platform::InstanceLock* Mutex = nullptr;  // held for the life of the first copy
  std::int32_t TickCount = 0;
  std::int32_t ActiveTick = 0;
  std::int32_t VersionCode = 11;
  std::int32_t LatestVersionCode = 0;
  std::string CloudCkUrl;
  std::string NoticeUrl;
  std::string LastAiMsg;
  // Live browser controls by profile index, in ascending order (the order of the tabs).
  std::map<std::int32_t, std::weak_ptr<IEdgeControl>> EdgeControls;
  DWiewModePtr mdWiewMode;
  EdgeControlModelPtr myclass;
  std::string DataFileW;
  std::string DataFile;
  std::vector<std::string> UaList;
  std::array<std::string, 4> BrowserIcons;  // image files of the four tab icons
  std::array<std::string, 6> Scripts;
  VectorPtr<DlistHstring> ProxyTypes;
  bool CenterWindows = false;
  std::shared_ptr<ZDHWindow> ZdhWindow;
  std::map<std::string, std::string, Utf16Less> A2;
  std::shared_ptr<TabView> MainTabs;
  bool MultiScreen = false;

  // ---- our own wiring ----
  ToolServices services;
  Settings settings;

  // ---- start-up and single instance ----
  // True when this process must not go on (another copy runs, or the lock cannot be made).
  bool IsAlreadyRunning();
  void Init();

  // ---- data file ----
  std::string ToJson();
  // Returns whether the text was loaded; a failure has been shown to the user.
  bool FromJson(const std::string& json, bool initial);
  // Writes the data file; false when it could not be written (the old file then stays) or
  // when saving it is refused for this run (see SaveRefusal).
  bool SaveDataFile();
  // The same with a text ToJson gave.
  bool SaveDataFile(const std::string& json);
  // True while FromJson is putting a loaded text into the model: the model is half-applied.
  bool Loading() const { return loading_; }
  // Why saves over `path` (the data file or the script-set file) are refused for this run:
  // it exists but could not be read and kept aside, so writing would lose it. Empty when
  // saving is allowed.
  std::string SaveRefusal(const std::string& path) const;

  // ---- script-set file ----
  void jsdload();
  JctextPtr FindJctext(const std::string& name);
  bool SaveJsd();

  // ---- helpers ----
  static std::string ReadFileText(const std::string& path);
  static bool WriteFileText(const std::string& path, const std::string& text);
  void ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);
  void OpenText(std::function<void(const std::string& text)> done);
  void DownText(const std::string& text);
  // The confirmation dialog over `owner`: `buttons` are the texts joined by "|" (primary,
  // secondary, and a close button only when there are exactly three). Fewer than two texts,
  // or no dialog service, gives None.
  platform::Task<platform::DialogResult> ShowDialog(platform::WindowHost* owner, const std::string& content,
                                     const std::string& title, const std::string& buttons);
  static std::int32_t RandomInt(std::int32_t min, std::int32_t max);
  static std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);
  static std::string ToUtf8(std::u16string_view text) { return Utf16ToUtf8(text); }
  static std::unordered_set<std::string> SplitToSet(const std::string& text);
  std::string GetExeDir() const;
  // Tests point the application folder elsewhere; empty restores the executable's folder.
  void SetExeDir(std::string dir) { exe_dir_override_ = std::move(dir); }
  bool IsEdge() override;
  // The text that names this installation: 128 random bits in hexadecimal, made on first use
  // and kept in InstallIdFile (0600) for every later run. Empty only when no random bytes
  // could be had.
  const std::string& InstallId();
  std::string InstallIdFile() const;
  static constexpr std::size_t kInstallIdBytes = 16;

  // ---- proxies and their forwarder processes ----
  static std::vector<std::string> Split(const std::string& text, char sep);
  static std::vector<std::string> SplitLines(const std::string& text);
  static std::vector<std::string> SplitWide(const std::string& text);
  static std::string ToLowerUtf8(const std::string& text);
  // "ip:port" (no "|" anywhere) becomes "ip|port| | " (no credentials); anything else is kept.
  static std::string NormalizeProxyText(const std::string& proxy);
  // The four-field form taken apart; nullopt when it has fewer than four fields.
  static std::optional<ProxyText> ParseProxyText(const std::string& proxy);
  // Why the forwarder cannot carry this proxy with `scheme` ("http", "socks5"), as the message
  // the user sees; "" when it can.
  static std::string ProxyTextProblem(const ProxyText& proxy, const std::string& scheme);
  // The forwarder's upstream address: scheme://host:port, an IPv6 address in brackets.
  static std::string ForwarderUpstream(const ProxyText& proxy, const std::string& scheme);
  // Dispatcher thread; returns at once. A forwarder that ends within kForwarderStartWatch of
  // its start is reported to the user.
  ProcessRecord StartProxyHelper(const std::string& proxy, const std::string& scheme, const std::string& localPort);
  // Returns at once; the forwarder is ended and reaped beside the UI thread.
  void StopProxyHelper(const ProcessRecord& record);
  // Ends every forwarder of this installation that belongs to this user, and returns only when
  // the ones this program started are gone (the exit path).
  int StopAllProxyHelpers();
  // The same end for a button: returns at once, the wait runs beside the UI thread, and `done`
  // gets how many were asked, on the dispatcher thread, once the ones this program started are
  // gone (never after EndProxyWork).
  void StopAllProxyHelpers(std::function<void(int asked)> done);
  std::string ProxyHelperPath() const { return GetExeDir() + "/qudo"; }
  static constexpr std::chrono::milliseconds kForwarderStartWatch{2000};
  static constexpr std::chrono::milliseconds kForwarderStartPoll{100};

  // ---- the registry of browser controls ----
  // The live control registered for the profile index; null for none or a control that is
  // gone. Never adds an entry.
  std::shared_ptr<IEdgeControl> LiveControl(std::int32_t index) const;
  // A new forwarder for the profile's running browser (the browser is not restarted).
  void RestartProxy(std::int32_t index);
  void RestartAllProxies();
  // Loads the profile's DRCK into its open browser.
  void ApplyCookies(std::int32_t index);
  // DRCK := the chosen cookie set's text, then ApplyCookies.
  void ApplyCk(std::int32_t index);
  void ClearSiteData(std::int32_t index, bool keepCookies);
  // Closes every live control in registry order, then empties the registry. `fromExit` only
  // says who asks.
  void CloseAllBrowsers(bool fromExit);
  // Position of the profile's entry among the live entries, or -1.
  std::int32_t TabIndexOf(std::int32_t index) const;

  // ---- network: HTTP, the update check, the proxy source ----
  static std::string HttpRequest(const std::string& url, const std::string& method, const std::string& body,
                                 const std::string& contentType);
  static std::string HttpGet(const std::string& url);
  void upversion(int unused = 0);
  // Dispatcher thread; both return at once. The requests run on a thread of their own; the
  // profiles are updated on the dispatcher thread, and then `done` runs there, when the
  // requests are over or at kProxyFetchDeadline, whichever comes first.
  void FetchProxy(std::int32_t index, std::function<void()> done = {});
  void FetchProxies(std::function<void()> done = {});
  // Ends the proxy fetches still running without touching the profiles, and forgets the
  // forwarders being watched. Waits for at most one request's length. Before the platform
  // services go.
  void EndProxyWork();
  // The most requests one FetchProxies call makes, so a source that answers at once with too
  // few lines is not asked without end.
  static constexpr int kMaxProxyPasses = 20;
  // One bound on a whole fetch, however many requests it takes.
  static constexpr std::chrono::milliseconds kProxyFetchDeadline{10000};

  // ---- option lists and user agents ----
  void InitOptionLists();
  static std::string RandomUa(std::int32_t kind);

  // ---- profile folders, identifiers, the generated extension ----
  static std::string HashString(std::string_view text);
  static std::string ToBase62(std::uint64_t value);
  std::string NewProfileId();
  void EnsureProfiles();
  // Throws std::out_of_range for a position outside Items, std::filesystem_error when the
  // folder cannot be made.
  void OpenProfileFolder(std::int32_t position);
  EdgeControlModelPtr CloneProfile(const EdgeControlModelPtr& source);
  std::string GetProfileDir(const std::string& name);
  std::string GetExtensionDir(std::int32_t index);
  std::string WriteUaExtension(std::int32_t index, const std::string& language, std::int32_t kind);

  // ---- what the model reads ----
  std::shared_ptr<DWiewMode> CurrentViewModel() override { return mdWiewMode; }
  const std::vector<std::string>& DefaultUserAgents() override { return UaList; }
  VectorPtr<DlistHstring> ProxyTypeChoices() override { return ProxyTypes; }
  std::string BrowserIcon(int slot) override;
  std::int64_t UnixSeconds() override;

 private:
  // Loads the data file at start-up; an unreadable one is left alone for the whole run.
  void LoadDataFile();
  // Tells the user that `path` is left as it is and refuses saves over it from now on.
  void RefuseSaves(const std::string& path, const std::string& reason);

  ProxyWork& Work();
  // Forgets the watched forwarders and asks every one of this installation to end.
  int AskProxyHelpersToEnd();
  void WatchForwarderStart(int pid, const std::string& localPort, int polls_left);

  std::string exe_dir_override_;
  std::string install_id_;
  bool loading_ = false;
  std::map<std::string, std::string> refused_saves_;  // path -> reason
  std::shared_ptr<ProxyWork> proxy_work_;  // made when first needed
};

extern Tool mytool;

}  // namespace ZorvWeb
