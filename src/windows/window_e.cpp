#include "windows/window_e.h"

#include <boost/json.hpp>

#include <charconv>
#include <exception>

#include "automation/task_address.h"
#include "browser/cookie_list_json.h"
#include "browser/profile_cookies.h"
#include "platform/dispatcher.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "platform/web_view.h"
#include "platform/window_host.h"
#include "tool/tool.h"

namespace ZorvWeb {

namespace json = boost::json;

namespace {
constexpr const char* kLog = "manager";
constexpr int kCopies = 5;
}  // namespace

WindowE::WindowE(Tool& tool, platform::WindowHost& host, platform::Shell& shell, WindowEHooks hooks)
    : tool_(tool), host_(host), shell_(shell), hooks_(std::move(hooks)) {
  host_.OnActivated([this] { Window_Activated(); });
  host_.OnCloseRequest([this] { return Window_Closed(); });
}

WindowE::~WindowE() {
  *alive_ = false;
  host_.OnActivated({});
  host_.OnCloseRequest({});
  if (notice_view_) {
    notice_view_->NavigationStarting().Remove(notice_token_);
    notice_view_->NewWindowRequested().Remove(notice_window_token_);
  }
}

const DWiewModePtr& WindowE::mdWiewMode() const { return tool_.mdWiewMode; }

void WindowE::CloseWindow(bool really) {
  if (notice_view_) notice_view_->Stop();
  if (cookie_window_made_) {
    if (hooks_.close_cookie_window) hooks_.close_cookie_window();
    cookie_window_made_ = false;
  }
  if (notice_view_) notice_view_->Close();
  really_close_ = really;
  host_.Close();
}

void WindowE::Window_Activated() {
  if (!first_activation_) {
    AskForNoticeView();  // the update check may have given the address since
    return;
  }
  first_activation_ = false;
  host_.Resize(kWidth, kHeight);
  host_.SetIcon(tool_.GetExeDir() + "/Assets/img/chrome.ico");
  const platform::Rect area = host_.WorkArea();
  host_.Move((area.width - kWidth) / 2 + area.x, (area.height - kHeight) / 2 + area.y);
  std::weak_ptr<bool> alive = alive_;
  tool_.services.dispatcher->Post([this, alive] {
    const auto flag = alive.lock();
    if (!flag || !*flag) return;
    if (hooks_.make_cookie_window) hooks_.make_cookie_window();
    cookie_window_made_ = true;
    notice_watched_ = true;
    WatchNotice();
    AskForNoticeView();
  });
}

bool WindowE::Window_Closed() {
  const bool keep = !really_close_;
  if (keep) host_.Hide();
  if (!tool_.SaveDataFile()) platform::LogWarning(kLog, "the data file was not saved on closing the manager");
  return keep;
}

// ---- the notice page ----

void WindowE::SetNoticeView(std::shared_ptr<platform::WebView> view) {
  if (notice_view_) {
    notice_view_->NavigationStarting().Remove(notice_token_);
    notice_view_->NewWindowRequested().Remove(notice_window_token_);
    notice_token_ = notice_window_token_ = 0;
  }
  notice_view_ = std::move(view);
  WatchNotice();
}

void WindowE::WatchNotice() {
  if (!notice_view_ || !notice_watched_ || notice_token_ != 0) return;
  notice_token_ = notice_view_->NavigationStarting().Add(
      [this](platform::NavigationStartingArgs& args) { NoticeView_NavigationStarting(args.uri, args.cancel); });
  // A link that asks for a new window is a link out of the notice page too.
  notice_window_token_ = notice_view_->NewWindowRequested().Add([this](platform::NewWindowRequestedArgs& args) {
    args.handled = true;
    bool cancel = false;
    NoticeView_NavigationStarting(args.uri, cancel);
  });
  if (!tool_.NoticeUrl.empty()) (void)notice_view_->Navigate(tool_.NoticeUrl);
}

void WindowE::AskForNoticeView() {
  // Without an address there is nothing to show, and no browser is started for it.
  if (!notice_watched_ || notice_view_ || notice_asked_ || tool_.NoticeUrl.empty() || !hooks_.make_notice_view) return;
  notice_asked_ = true;
  hooks_.make_notice_view();
}

bool WindowE::NoticeStaysInside(const std::string& uri, const std::string& notice_url) {
  return !notice_url.empty() && uri == notice_url;
}

void WindowE::NoticeView_NavigationStarting(const std::string& uri, bool& cancel) {
  if (NoticeStaysInside(uri, tool_.NoticeUrl)) return;
  cancel = true;
  // A page from outside must not start local programs or open files: only web addresses
  // leave the view.
  if (!IsWebAddress(uri) || !shell_.OpenUrl(uri)) platform::LogWarning(kLog, "a link of the notice page was not opened: " + uri);
}

// ---- the page ----

void WindowE::SelectAll_Click() {
  for (const auto& p : *tool_.mdWiewMode->Items()) p->IsE(select_all_state_);
  select_all_state_ = !select_all_state_;
}

void WindowE::RemoveCookieSet_Click(std::optional<std::size_t> selected) {
  auto& sets = *tool_.mdWiewMode->CKItems();
  if (sets.Empty() || !selected || *selected >= sets.Size()) return;
  sets.RemoveAt(*selected);
}

void WindowE::ClearCookieSets_Click() { tool_.mdWiewMode->CKItems()->Clear(); }

bool WindowE::AddCookieSet_Click(const std::string& name, const std::string& cookies) {
  // Characters, not bytes: a one-character Chinese name is too short as well.
  const auto chars = [](const std::string& s) { return Utf8ToUtf16(s).size(); };
  if (chars(name) < 2 || chars(cookies) < 2) {
    Tell(kNameTooShort, platform::kMbIconError);
    return false;
  }
  auto& sets = *tool_.mdWiewMode->CKItems();
  for (const auto& set : sets) {
    if (set->Name() == name) {
      Tell(kAlreadyThere, platform::kMbIconError);
      return false;
    }
  }
  auto set = std::make_shared<DlistHstring>();
  set->Name(name);
  set->Name2(cookies);
  sets.Append(std::move(set));
  return true;
}

std::string WindowE::CookieSetListText(const ObservableVector<DlistHstring>& sets) {
  json::array out;
  for (const auto& set : sets) out.push_back(json::object{{"Name", set->Name()}, {"Name2", set->Name2()}});
  return json::serialize(out);
}

std::size_t WindowE::ImportCookieSetList(const std::string& text, ObservableVector<DlistHstring>& sets) {
  boost::system::error_code ec;
  const json::value value = json::parse(text, ec);
  if (ec || !value.is_array()) return 0;
  std::size_t added = 0;
  for (const auto& element : value.as_array()) {
    const auto* object = element.if_object();
    const auto* name = object ? object->if_contains("Name") : nullptr;
    const auto* cookies = object ? object->if_contains("Name2") : nullptr;
    if (!name || !cookies || !name->is_string() || !cookies->is_string()) break;
    auto set = std::make_shared<DlistHstring>();
    set->Name(std::string(name->as_string()));
    set->Name2(std::string(cookies->as_string()));
    sets.Append(std::move(set));
    ++added;
  }
  return added;
}

void WindowE::ImportCookieSets_Click() {
  std::weak_ptr<bool> alive = alive_;
  tool_.OpenText([this, alive](const std::string& text) {
    const auto flag = alive.lock();
    if (!flag || !*flag) return;
    ImportCookieSetList(text, *tool_.mdWiewMode->CKItems());
  });
}

void WindowE::ExportCookieSets_Click() { tool_.DownText(CookieSetListText(*tool_.mdWiewMode->CKItems())); }

void WindowE::FetchProxies_Click() {
  try {
    Tool& tool = tool_;
    tool_.FetchProxies([&tool] {
      try {
        tool.RestartAllProxies();
      } catch (const std::exception& e) {
        platform::LogWarning(kLog, std::string("restarting the proxies failed: ") + e.what());
        tool.ShowMessageBox(kBadProxyFormat, kCaption, platform::kMbIconError);
      }
    });
  } catch (const std::exception& e) {
    platform::LogWarning(kLog, std::string("fetching the proxies failed: ") + e.what());
    Tell(kBadProxyFormat, platform::kMbIconError);
  }
}

std::string WindowE::ForwardersEndedText(int ended) { return "已结束" + std::to_string(ended) + "个转发！"; }

void WindowE::KillForwarders_Click() {
  if (ending_forwarders_) return;
  ending_forwarders_ = true;
  if (ending_changed_) ending_changed_();
  std::weak_ptr<bool> alive = alive_;
  tool_.StopAllProxyHelpers([this, alive](int asked) {
    const auto flag = alive.lock();
    if (!flag || !*flag) return;
    ending_forwarders_ = false;
    if (ending_changed_) ending_changed_();
    Tell(asked > 0 ? ForwardersEndedText(asked) : std::string(kNoForwarders), platform::kMbIconInformation);
  });
}

void WindowE::ApplyChanges() {
  if (!tool_.SaveDataFile()) platform::LogWarning(kLog, "the data file was not saved on apply");
  tool_.CloseAllBrowsers(false);
  tool_.mdWiewMode->ItemsE(nullptr);
  if (!tool_.MultiScreen && hooks_.select_tab) hooks_.select_tab(0);
}

void WindowE::ExportModel_Click() { tool_.DownText(tool_.ToJson()); }

void WindowE::ImportModel_Click() {
  std::weak_ptr<bool> alive = alive_;
  tool_.OpenText([this, alive](const std::string& text) {
    const auto flag = alive.lock();
    if (!flag || !*flag) return;
    // A text that does not read is reported by FromJson and changes nothing.
    tool_.FromJson(text, false);
  });
}

std::optional<std::int32_t> WindowE::ParseInt32(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (begin < end && text[begin] == '+') ++begin;
  std::int32_t value = 0;
  const char* first = text.data() + begin;
  const char* last = text.data() + end;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (first == last || ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

void WindowE::IntegerBox_Committed(IntegerBox box, const std::string& text) {
  const auto value = ParseInt32(text);
  if (!value) return;
  auto& model = *tool_.mdWiewMode;
  switch (box) {
    case IntegerBox::Dssxipc: model.Dssxipc(*value); break;
    case IntegerBox::Width: model.Width(*value); break;
    case IntegerBox::Height: model.Height(*value); break;
    case IntegerBox::Ccount: model.Ccount(*value); break;
  }
}

std::int32_t WindowE::IntegerBoxValue(IntegerBox box) const {
  const auto& model = *tool_.mdWiewMode;
  switch (box) {
    case IntegerBox::Dssxipc: return model.Dssxipc();
    case IntegerBox::Width: return model.Width();
    case IntegerBox::Height: return model.Height();
    case IntegerBox::Ccount: return model.Ccount();
  }
  return 0;
}

// ---- a row ----

EdgeControlModelPtr WindowE::Profile(std::int32_t index) const {
  const auto& items = *tool_.mdWiewMode->Items();
  if (index < 0 || static_cast<std::size_t>(index) >= items.Size()) return nullptr;
  return items.GetAt(static_cast<std::size_t>(index));
}

void WindowE::SelectTab(std::int32_t profile) {
  if (hooks_.select_tab) hooks_.select_tab(tool_.TabIndexOf(profile));
}

void WindowE::RefreshLiveControl(std::int32_t profile) {
  if (auto control = tool_.LiveControl(profile)) control->Refresh();
}

void WindowE::Tell(const std::string& text, unsigned icon) { tool_.ShowMessageBox(text, kCaption, icon); }

void WindowE::ClearSiteData_Click(std::int32_t profile) { ClearAndRefresh(profile, false); }

void WindowE::ClearStorage_Click(std::int32_t profile) { ClearAndRefresh(profile, true); }

void WindowE::ClearAndRefresh(std::int32_t profile, bool keepCookies) {
  const auto p = Profile(profile);
  if (!p || !p->IsE()) return;
  tool_.ClearSiteData(profile, keepCookies);
  SelectTab(profile);
  RefreshLiveControl(profile);
}

void WindowE::CookieWindow_Click(std::int32_t profile) {
  if (!Profile(profile)) return;
  if (hooks_.show_cookie_window) hooks_.show_cookie_window(profile);
}

namespace {
bool CookieTextReads(const std::string& text) {
  return static_cast<bool>(browser::ReadCookieList(text, 0));
}
}  // namespace

void WindowE::ApplyCookieSet_Click(std::int32_t profile) {
  const auto p = Profile(profile);
  if (!p) return;
  // The browser's cookies are cleared only when the set can take their place.
  if (!p->IsOpen() || !tool_.LiveControl(profile)) return Tell(kBrowserNotOpen, platform::kMbIconError);
  // A profile that never chose a set holds an empty entry.
  const auto& set = p->Ck();
  if (!set || (set->Name().empty() && set->Name2().empty())) return Tell(kNoCookieSetChosen, platform::kMbIconError);
  if (!CookieTextReads(p->Ck()->Name2())) return Tell(kCookieTextUnreadable, platform::kMbIconError);
  tool_.ClearSiteData(profile, false);
  tool_.ApplyCk(profile);
  SelectTab(profile);
  Tell(kCookieSetApplied, platform::kMbIconError);
}

void WindowE::ImportCookies_Click(std::int32_t profile) {
  const auto p = Profile(profile);
  if (!p || !p->IsE()) return;
  if (!p->IsOpen() || !tool_.LiveControl(profile)) return Tell(kBrowserNotOpen, platform::kMbIconWarning);
  if (!CookieTextReads(p->DCCK())) return Tell(kCookieTextUnreadable, platform::kMbIconWarning);
  p->DRCK(p->DCCK());
  tool_.ClearSiteData(profile, false);
  tool_.ApplyCookies(profile);
  SelectTab(profile);
  RefreshLiveControl(profile);
  Tell(kCookiesImported, platform::kMbIconWarning);
}

void WindowE::ExportCookies_Click(std::int32_t profile) {
  if (!Profile(profile)) return;
  browser::GetEdgeCK2(tool_, profile).Detach();
}

void WindowE::NewUa_Click(std::int32_t profile) {
  const auto p = Profile(profile);
  if (!p) return;
  p->Ua(Tool::RandomUa(p->Pt() ? p->Pt()->Index() : 0));
}

void WindowE::NewFingerprint_Click(std::int32_t profile) {
  if (!Profile(profile)) return;
  if (auto control = tool_.LiveControl(profile)) control->ResetFingerprint();
  SelectTab(profile);
}

bool WindowE::ProxyRunsFor(std::int32_t profile) const {
  const auto p = Profile(profile);
  return p && p->IsOpen() && p->Dl() && tool_.LiveControl(profile);
}

void WindowE::RestartProxy_Click(std::int32_t profile) {
  if (!Profile(profile)) return;
  tool_.RestartProxy(profile);
  SelectTab(profile);
  Tell(ProxyRunsFor(profile) ? kIpSwitched : kProxyNotRunning, platform::kMbIconError);
}

void WindowE::SwitchIp_Click(std::int32_t profile) {
  const auto p = Profile(profile);
  if (!p) return;
  std::weak_ptr<bool> alive = alive_;
  std::weak_ptr<EdgeControlModel> weak = p;
  const std::string before = p->Dlid();
  tool_.FetchProxy(profile, [this, alive, weak, before] {
    const auto flag = alive.lock();
    const auto p = weak.lock();
    if (!flag || !*flag || !p) return;
    // The profile may have moved while the source answered.
    const std::int32_t index = p->Index();
    if (Profile(index) != p) return;
    tool_.RestartProxy(index);
    SelectTab(index);
    if (p->Dlid() == before) return Tell(kNoNewProxy, platform::kMbIconError);
    Tell(ProxyRunsFor(index) ? kIpSwitched : kProxyNotRunning, platform::kMbIconError);
  });
}

std::vector<std::string> WindowE::ScriptSetMenu() const {
  std::vector<std::string> names;
  if (const auto& sets = tool_.mdWiewMode->JctextItems()) {
    for (const auto& set : *sets) names.push_back(set->JSName());
  }
  return names;
}

void WindowE::ScriptSetItem_Click(std::int32_t profile, std::int32_t position) {
  const auto p = Profile(profile);
  const auto& sets = tool_.mdWiewMode->JctextItems();
  if (!p || !sets || position < 0 || static_cast<std::size_t>(position) >= sets->Size()) return;
  p->JSName(sets->GetAt(static_cast<std::size_t>(position))->JSName());
}

void WindowE::ScriptManager_Click(std::int32_t profile) {
  if (!Profile(profile)) return;
  if (hooks_.show_script_editor) hooks_.show_script_editor(profile);
}

void WindowE::DeleteProfile_Click(std::int32_t profile) {
  if (profile == 0 || !Profile(profile)) return;
  for (const auto& p : *tool_.mdWiewMode->Items()) p->IsE(false);
  ApplyChanges();
  tool_.mdWiewMode->Items()->RemoveAt(static_cast<std::size_t>(profile));
  tool_.EnsureProfiles();
}

void WindowE::AddCopies_Click(std::int32_t profile) {
  const auto p = Profile(profile);
  if (!p) return;
  auto& items = *tool_.mdWiewMode->Items();
  for (int i = 0; i < kCopies; ++i) items.Append(tool_.CloneProfile(p));
  tool_.EnsureProfiles();
}

void WindowE::OpenFolder_Click(std::int32_t profile) {
  if (!Profile(profile)) return;
  try {
    tool_.OpenProfileFolder(profile);
  } catch (const std::exception& e) {
    platform::LogWarning(kLog, std::string("the profile folder could not be opened: ") + e.what());
  }
}

}  // namespace ZorvWeb
