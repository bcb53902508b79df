#include "browser/profile_cookies.h"

#include <utility>
#include <vector>

#include "browser/cookie_list_json.h"
#include "tool/tool.h"

namespace ZorvWeb::browser {

using platform::Fail;
using platform::Result;
using platform::Status;
using platform::Task;

namespace {

bool IsWebAddress(const std::string& page) {
  return page.rfind("http://", 0) == 0 || page.rfind("https://", 0) == 0;
}

}  // namespace

Task<Status> ImportCookieList(platform::BrowserEnvironment& environment, std::string list, double now) {
  auto cookies = ReadCookieList(list, now);
  if (!cookies) co_return Fail(cookies.ErrorText());
  auto& all = cookies.Value();
  for (std::size_t i = 0; i < all.size(); ++i) {
    platform::Cookie cookie = std::move(all[i]);
    std::string name = cookie.name;
    auto added = co_await environment.AddOrUpdateCookie(std::move(cookie));
    if (!added) {
      co_return Fail("第 " + std::to_string(i + 1) + " 个 Cookie（" + name + "）未被浏览器接受：" + added.ErrorText() +
                     (i ? "；之前的 " + std::to_string(i) + " 个已导入" : std::string()));
    }
  }
  co_return Status{};
}

Task<Status> ImportProfileCookies(platform::BrowserEnvironment& environment, EdgeControlModelPtr profile, double now) {
  std::string list = profile->DRCK();
  co_return co_await ImportCookieList(environment, std::move(list), now);
}

Task<Result<std::string>> ExportCookieList(platform::BrowserEnvironment& environment, std::string page) {
  if (!IsWebAddress(page)) co_return std::string("[]");
  auto cookies = co_await environment.GetCookies(std::move(page));
  if (!cookies) co_return Fail(cookies.ErrorText());
  co_return WriteCookieList(cookies.Value());
}

Task<Status> ExportProfileCookies(platform::BrowserEnvironment& environment, std::string page,
                                  EdgeControlModelPtr profile) {
  auto text = co_await ExportCookieList(environment, std::move(page));
  if (!text) co_return Fail(text.ErrorText());
  profile->DCCK(std::move(text).Value());
  co_return Status{};
}

Task<Status> ExportFilteredProfileCookies(platform::BrowserEnvironment& environment, std::string page,
                                          EdgeControlModelPtr profile) {
  auto exported = co_await ExportProfileCookies(environment, std::move(page), profile);
  if (!exported) co_return exported;
  if (!profile->IsOpen()) co_return Status{};
  co_return KeepNamedCookies(*profile);
}

Status KeepNamedCookies(EdgeControlModel& profile) {
  auto kept = FilterCookieList(profile.DCCK(), Tool::SplitToSet(profile.DCCKKEY()));
  if (!kept) return Fail(kept.ErrorText());
  profile.DCCK(std::move(kept).Value());
  return Status{};
}

Task<Status> GetEdgeCK2(Tool& tool, std::int32_t index) {
  auto control = tool.LiveControl(index);
  if (!control) co_return Status{};
  co_await control->ExportCookiesAsync();
  auto model = tool.mdWiewMode;
  if (!model || !model->Items() || index < 0 || static_cast<std::size_t>(index) >= model->Items()->Size()) {
    co_return Status{};
  }
  auto profile = model->Items()->GetAt(static_cast<std::size_t>(index));
  if (!profile->IsOpen()) co_return Status{};
  co_return KeepNamedCookies(*profile);
}

}  // namespace ZorvWeb::browser
