/*
 * Builds the manifest address, fetches the JSON through a supplied function or HttpGet, and turns
 * it into an UpdateManifest. Failures are not thrown by the parser but show as an incomplete
 * manifest, which the warning decision then treats as no news.
 */
#include "tool/http/update_manifest.h"

#include <boost/json.hpp>

#include "platform/log.h"
#include "tool/http/http_client.h"

namespace ZorvWeb {

UpdateManifest ParseUpdateManifest(std::string_view body) {
  UpdateManifest out;
  boost::system::error_code ec;
  boost::json::value root = boost::json::parse(body, ec);
  // The empty body that HttpGet returns on failure ends here too, since it is not valid JSON.
  if (ec || !root.is_object()) return out;
  const auto& object = root.get_object();

  // The code is a signed 64-bit JSON integer kept in 32 bits; a string or a fraction is refused.
  const auto* code = object.if_contains("latestVersionCode");
  // 7 passes, while 7.0 is held as a double and is refused.
  if (!code || !code->is_int64()) return out;
  out.LatestVersionCode = static_cast<std::int32_t>(code->get_int64());

  const auto* notice = object.if_contains("ggurl");
  if (!notice || !notice->is_string()) return out;
  out.NoticeUrl = std::string(notice->get_string());

  const auto* cloud = object.if_contains("apick");
  if (!cloud || !cloud->is_string()) return out;
  out.CloudCkUrl = std::string(cloud->get_string());

  out.complete = true;
  return out;
}

std::string UpdateManifestUrl(std::string_view base_url) {
  if (base_url.empty()) return "";
  std::string url(base_url);
  if (url.find("://") == std::string::npos) url = "https://" + url;
  while (url.ends_with('/')) url.pop_back();
  return url + "/up/vrelk.json";
}

bool ShouldWarnAboutUpdate(const UpdateManifest& manifest, std::int32_t own_version_code) {
  // Equal codes give no warning: own 5 against 5 is false, against 6 true.
  return manifest.complete && own_version_code < manifest.LatestVersionCode;
}

UpdateManifest CheckForUpdate(std::string_view base_url, const HttpGetFunction& get) {
  if (base_url.empty()) return {};
  const std::string url = UpdateManifestUrl(base_url);
  const std::string body = get ? get(url) : HttpGet(url);
  UpdateManifest manifest = ParseUpdateManifest(body);
  if (!manifest.complete) platform::LogWarning("http", "the update manifest is missing or incomplete");
  return manifest;
}

}  // namespace ZorvWeb
