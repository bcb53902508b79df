// Cookie import and export of a running profile, through the browser layer's cookie pieces
// (profile_cookies.h).

#include <chrono>

#include "browser/edge_control.h"
#include "browser/profile_cookies.h"
#include "platform/log.h"
#include "platform/message_box.h"

namespace ZorvWeb {

namespace {

double NowSeconds(const platform::Dispatcher& d) {
  return std::chrono::duration<double>(d.Now().time_since_epoch()).count();
}

// A list that does not read changes nothing; the user who pasted it is told why.
platform::Task<void> ImportAndReport(std::shared_ptr<EdgeControl> self,
                                     std::shared_ptr<platform::BrowserEnvironment> environment,
                                     EdgeControlModelPtr profile, Tool* tool, double now) {
  auto status = co_await browser::ImportProfileCookies(*environment, profile, now);
  if (status) co_return;
  platform::LogWarning("cookies", "import into profile " + std::to_string(self->Index() + 1) + ": " + status.ErrorText());
  tool->ShowMessageBox("Cookie 导入失败：" + status.ErrorText(), "提示", platform::kMbIconWarning);
}

}  // namespace

void EdgeControl::ExportCookies() { ExportCookiesAsync().Detach(); }

platform::Task<void> EdgeControl::ExportCookiesAsync() {
  auto self = shared_from_this();
  auto environment = environment_;
  auto view = browser_;
  auto profile = Profile();
  if (!environment || !view || !profile) co_return;
  auto exported = co_await browser::ExportProfileCookies(*environment, view->Source(), profile);
  if (!exported) platform::LogWarning("cookies", "export of profile " + std::to_string(index_ + 1) + ": " + exported.ErrorText());
}

void EdgeControl::DrCk() {
  auto profile = Profile();
  if (!environment_ || !browser_ || !profile) return;
  ImportAndReport(shared_from_this(), environment_, profile, &tool(), NowSeconds(dispatcher())).Detach();
}

}  // namespace ZorvWeb
