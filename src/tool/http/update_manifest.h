#pragma once
// The update manifest of the product web site, "/up/vrelk.json", and the start-up check.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ZorvWeb {

// What the manifest gave, in the order it is read. Members after the first missing or wrongly
// typed one keep their empty value; `complete` says all three were read.
struct UpdateManifest {
  std::int32_t LatestVersionCode = 0;  // "latestVersionCode"
  std::string NoticeUrl;               // "ggurl"
  std::string CloudCkUrl;              // "apick"
  bool complete = false;
};

// Pure. Never throws: an unparsable body or a root that is no object gives the empty manifest.
UpdateManifest ParseUpdateManifest(std::string_view body);

// The manifest address on the product web site `base_url` ("https://host" or a bare host, which
// means https); "" when `base_url` is empty.
std::string UpdateManifestUrl(std::string_view base_url);

// Whether the caller shows the newer-version warning: only after a complete read and only for a
// code above this program's own.
bool ShouldWarnAboutUpdate(const UpdateManifest& manifest, std::int32_t own_version_code);

using HttpGetFunction = std::function<std::string(const std::string& url)>;

// Fetches and parses the manifest on the caller's thread, with `get` (HttpGet when empty). An
// empty `base_url` returns the empty manifest at once, without touching the network.
UpdateManifest CheckForUpdate(std::string_view base_url, const HttpGetFunction& get = {});

}  // namespace ZorvWeb
