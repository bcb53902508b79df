// The program's own requests: the update check at start and the proxy source.

#include "platform/message_box.h"
#include "tool/http/http_client.h"
#include "tool/http/update_manifest.h"
#include "tool/tool.h"

namespace ZorvWeb {

std::string Tool::HttpRequest(const std::string& url, const std::string& method, const std::string& body,
                              const std::string& contentType) {
  return ZorvWeb::HttpRequest(url, method, body, contentType);
}

std::string Tool::HttpGet(const std::string& url) { return ZorvWeb::HttpGet(url); }

void Tool::upversion(int) {
  // No product site configured: no request, and start-up does not wait on any network.
  const UpdateManifest manifest = CheckForUpdate(settings.Get(kSettingProductSite));
  LatestVersionCode = manifest.LatestVersionCode;
  NoticeUrl = manifest.NoticeUrl;
  CloudCkUrl = manifest.CloudCkUrl;
  if (ShouldWarnAboutUpdate(manifest, VersionCode) && services.message_box) {
    services.message_box->ShowBlocking("有新版本，请及时更新！", "提示", platform::kMbIconWarning);
  }
}

void Tool::FetchProxy(std::int32_t index) {
  const auto lines = SplitLines(HttpRequest(mdWiewMode->HttpSlist(), "GET", "", "application/x-www-form-urlencoded"));
  if (lines.empty()) return;
  const auto& items = *mdWiewMode->Items();
  if (index < 0 || static_cast<std::size_t>(index) >= items.Size()) return;
  items.GetAt(static_cast<std::size_t>(index))->Dlid(lines.front());
}

void Tool::FetchProxies() {
  const auto& items = *mdWiewMode->Items();
  int waiting = 0;
  for (const auto& p : items) {
    if (!p->IsE()) continue;
    p->QDl(true);
    ++waiting;
  }
  int passes = 0;
  do {
    const auto lines =
        SplitLines(HttpRequest(mdWiewMode->HttpSlist(), "GET", "", "application/x-www-form-urlencoded"));
    for (const auto& line : lines) {
      for (const auto& p : items) {
        if (p->IsE() && p->QDl()) {
          p->Dlid(line);
          p->QDl(false);
          --waiting;
          break;
        }
      }
    }
  } while (waiting > 0 && ++passes < kMaxProxyPasses);
}

}  // namespace ZorvWeb
