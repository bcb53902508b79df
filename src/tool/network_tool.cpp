// The program's own requests: the update check at start and the proxy source.

#include "platform/dispatcher.h"
#include "platform/message_box.h"
#include "tool/http/http_client.h"
#include "tool/http/update_manifest.h"
#include "tool/proxy_work.h"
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

void Tool::FetchProxy(std::int32_t index, std::function<void()> done) {
  auto apply = [this, index, done = std::move(done)](std::vector<std::string> lines) {
    const auto& items = *mdWiewMode->Items();
    if (!lines.empty() && index >= 0 && static_cast<std::size_t>(index) < items.Size()) {
      items.GetAt(static_cast<std::size_t>(index))->Dlid(lines.front());
    }
    if (done) done();
  };
  const std::string url = mdWiewMode->HttpSlist();
  if (!services.dispatcher) return apply(ProxyWork::FetchNow(url, 1, 1));
  Work().Fetch(*services.dispatcher, url, 1, 1, kProxyFetchDeadline, std::move(apply));
}

void Tool::FetchProxies(std::function<void()> done) {
  std::size_t waiting = 0;
  for (const auto& p : *mdWiewMode->Items()) {
    if (!p->IsE()) continue;
    p->QDl(true);
    ++waiting;
  }
  // Each line goes to the first profile that still waits, in list order, as the profiles are
  // when the lines arrive; a line nobody waits for is dropped.
  auto apply = [this, done = std::move(done)](std::vector<std::string> lines) {
    const auto& items = *mdWiewMode->Items();
    for (const auto& line : lines) {
      for (const auto& p : items) {
        if (p->IsE() && p->QDl()) {
          p->Dlid(line);
          p->QDl(false);
          break;
        }
      }
    }
    if (done) done();
  };
  const std::string url = mdWiewMode->HttpSlist();
  if (!services.dispatcher) return apply(ProxyWork::FetchNow(url, waiting, kMaxProxyPasses));
  Work().Fetch(*services.dispatcher, url, waiting, kMaxProxyPasses, kProxyFetchDeadline, std::move(apply));
}

ProxyWork& Tool::Work() {
  if (!proxy_work_) proxy_work_ = std::make_shared<ProxyWork>();
  return *proxy_work_;
}

void Tool::EndProxyWork() { proxy_work_.reset(); }

}  // namespace ZorvWeb
