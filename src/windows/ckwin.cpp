#include "windows/ckwin.h"

#include <chrono>

#include "browser/cookie_list_json.h"
#include "browser/edge_control.h"
#include "browser/profile_cookies.h"
#include "platform/dispatcher.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/window_host.h"
#include "tool/secure_random.h"
#include "tool/tool.h"
#include "windows/window_placement.h"

namespace ZorvWeb {

namespace {

constexpr const char* kCaption = "提示";

bool Gone(const std::weak_ptr<bool>& alive) {
  const auto flag = alive.lock();
  return !flag || !*flag;
}

}  // namespace

CKwin::CKwin(Tool& tool, platform::WindowHost& host, CloudCookieExchange::Transport transport)
    : tool_(tool),
      host_(host),
      exchange_(*tool.services.dispatcher, std::move(transport)),
      binding_(
          host_, [this] { Window_Activated(); }, [this] { return Window_Closed(); }) {}

CKwin::~CKwin() {
  *alive_ = false;
}

void CKwin::CloseWindow(bool really) { binding_.Close(really); }

EdgeControlModelPtr CKwin::MyModel() const {
  const auto& model = tool_.mdWiewMode;
  if (!model || !model->Items() || position_ < 0) return nullptr;
  const auto& items = model->Items();
  if (static_cast<std::size_t>(position_) >= items->Size()) return nullptr;
  return items->GetAt(static_cast<std::size_t>(position_));
}

void CKwin::ShowForProfile(std::int32_t position) {
  MyProperty(position);
  host_.Activate();
}

void CKwin::OutputBox(std::string text) {
  output_ = std::move(text);
  Changed();
}

void CKwin::Tell(const std::string& text, unsigned flags) const { tool_.ShowMessageBox(text, kCaption, flags); }

void CKwin::Window_Activated() {
  if (const auto profile = MyModel()) {
    names_ = profile->DCCKKEY();
    host_.SetTitle(profile->Title() + kTitleSuffix);
  }
  Changed();
  if (!first_activation_) return;
  first_activation_ = false;
  PlaceCentred(host_, tool_.GetExeDir(), kWidth, kHeight);
}

bool CKwin::Window_Closed() { return HideUnlessReallyClosing(host_, binding_.ReallyClosing()); }

platform::Task<void> CKwin::ApplyImport(std::int32_t position, std::string list) {
  std::weak_ptr<bool> alive = alive_;
  const auto profile = MyModel();
  if (!profile) co_return;
  const double now = std::chrono::duration<double>(tool_.services.dispatcher->Now().time_since_epoch()).count();
  const auto cookies = browser::ReadCookieList(list, now);
  if (!cookies) {
    // Nothing is cleared or replaced for a text that is no cookie list.
    Tell(std::string(kImportFailed) + "\n" + cookies.ErrorText(), platform::kMbIconWarning);
    co_return;
  }
  profile->DRCK(list);
  if (select_tab) select_tab(tool_.TabIndexOf(position));
  const auto control = std::dynamic_pointer_cast<EdgeControl>(tool_.LiveControl(position));
  const auto environment = control ? control->Environment() : nullptr;
  if (!control || !environment || !control->Browser()) {
    Tell(std::string(kImported) + "\n浏览器未打开，Cookie 已保存（" + std::to_string(cookies.Value().size()) +
             " 个），没有导入浏览器。",
         platform::kMbIconWarning);
    co_return;
  }
  // The clear must be over before the cookies go in, or it could take them with it.
  co_await control->ClearBrowsingDataAsync(platform::kDataAllSite);
  const auto imported = co_await browser::ImportProfileCookies(*environment, profile, now);
  if (Gone(alive)) co_return;
  if (!imported) {
    Tell(std::string(kImportFailed) + "\n" + imported.ErrorText(), platform::kMbIconWarning);
    co_return;
  }
  control->Refresh();
  Tell(std::string(kImported) + "\n已导入 " + std::to_string(cookies.Value().size()) + " 个 Cookie。",
       platform::kMbIconWarning);
}

void CKwin::ImportCookies_Click() {
  const auto profile = MyModel();
  if (!profile || !profile->IsE()) return;
  ApplyImport(position_, input_).Detach();
}

void CKwin::ImportCloudCookies_Click() {
  auto request = CloudDownloadRequest(tool_.CloudCkUrl, input_);
  if (!request) {
    platform::LogWarning("cookies", "cloud download: " + request.ErrorText());
    Tell(tool_.CloudCkUrl.empty() ? std::string(kCloudKeyRefused) : request.ErrorText(), platform::kMbIconWarning);
    return;
  }
  const std::int32_t position = position_;
  exchange_.Send(std::move(request).Value(), [this, position](std::string reply) {
    Changed();
    auto list = ReadCloudDownload(reply);
    if (!list) {
      Tell(list.ErrorText() == kCloudKeyRefused ? list.ErrorText() : std::string(kImportFailed) + "\n" + list.ErrorText(),
           platform::kMbIconWarning);
      return;
    }
    ApplyImport(position, std::move(list).Value()).Detach();
  });
  Changed();
}

platform::Task<EdgeControlModelPtr> CKwin::ExportIntoOutput() {
  std::weak_ptr<bool> alive = alive_;
  const auto profile = MyModel();
  const auto control = tool_.LiveControl(position_);
  if (!profile || !control) co_return nullptr;
  co_await control->ExportCookiesAsync();
  if (Gone(alive)) co_return nullptr;
  OutputBox(profile->DCCK());
  co_return profile;
}

platform::Task<void> CKwin::ExportCookies_Click() { co_await ExportIntoOutput(); }

platform::Task<void> CKwin::ExportFilteredCookies_Click() {
  std::weak_ptr<bool> alive = alive_;
  const auto profile = MyModel();
  if (!profile) co_return;
  profile->DCCKKEY(names_);
  const auto status = co_await browser::GetEdgeCK2(tool_, position_);
  if (Gone(alive)) co_return;
  if (!status) platform::LogWarning("cookies", "filtered export: " + status.ErrorText());
  OutputBox(profile->DCCK());
}

platform::Task<void> CKwin::SaveCookieSet_Click() {
  std::weak_ptr<bool> alive = alive_;
  const auto profile = MyModel();
  if (!profile) co_return;
  if (const auto control = tool_.LiveControl(position_)) {
    co_await control->ExportCookiesAsync();
    if (Gone(alive)) co_return;
  }
  OutputBox(profile->DCCK());
  const auto sets = tool_.mdWiewMode->CKItems();
  if (!sets) co_return;
  const std::string name = profile->Title();
  auto find = [&sets, &name]() -> std::ptrdiff_t {
    for (std::size_t i = 0; i < sets->Size(); ++i) {
      if (sets->GetAt(i)->Name() == name) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  };
  if (find() >= 0) {
    const auto answer = co_await tool_.ShowDialog(&host_, kOverwriteQuestion, "确认操作", "是|否");
    if (Gone(alive) || answer != platform::DialogResult::Primary) co_return;
    // The list may have changed while the question was open.
    if (const auto at = find(); at >= 0) sets->RemoveAt(static_cast<std::size_t>(at));
  }
  sets->Append(DlistHstring::Make(name, 0, output_));
  Tell(kAdded, platform::kMbIconError);
}

platform::Task<void> CKwin::UploadCloudCookies_Click() {
  const auto profile = co_await ExportIntoOutput();
  if (!profile) co_return;
  const auto number = SecureRandomInt(kCloudNumberMin, kCloudNumberMax);
  auto request = number ? CloudUploadRequest(tool_.CloudCkUrl, tool_.InstallId(), *number, profile->DCCK())
                        : platform::Result<CloudRequest>(platform::Fail("no random number for the upload key"));
  if (!request) {
    platform::LogWarning("cookies", "cloud upload: " + request.ErrorText());
    OutputBox("");
    Tell("上传失败：" + request.ErrorText(), platform::kMbIconWarning);
    co_return;
  }
  exchange_.Send(std::move(request).Value(), [this](std::string reply) {
    OutputBox(reply);
    if (reply.empty()) Tell("上传失败：云CK服务没有回复。", platform::kMbIconWarning);
  });
  Changed();
}

}  // namespace ZorvWeb
