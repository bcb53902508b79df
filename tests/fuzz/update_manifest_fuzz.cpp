// Feeds arbitrary bodies to the update-manifest reader, as the product web site's answer, and
// arbitrary text to the manifest address builder.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tool/http/update_manifest.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("ZORV_LOG", "error", 0);  // every incomplete manifest is logged
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ZorvWeb;
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  const UpdateManifest m = ParseUpdateManifest(body);
  // A partial read never warns; a complete one only for a newer code.
  if (!m.complete) Check(!ShouldWarnAboutUpdate(m, INT32_MIN));
  Check(!ShouldWarnAboutUpdate(m, INT32_MAX));
  Check(!ShouldWarnAboutUpdate(m, m.LatestVersionCode));
  if (m.complete && m.LatestVersionCode > INT32_MIN) Check(ShouldWarnAboutUpdate(m, m.LatestVersionCode - 1));

  // The same bytes through the fetch path, with the network replaced by the fuzzer's body.
  int gets = 0;
  const UpdateManifest fetched = CheckForUpdate("https://zorv.test", [&](const std::string& url) {
    ++gets;
    Check(url == UpdateManifestUrl("https://zorv.test"));
    return std::string(body);
  });
  Check(gets == 1);
  Check(fetched.complete == m.complete && fetched.LatestVersionCode == m.LatestVersionCode &&
        fetched.NoticeUrl == m.NoticeUrl && fetched.CloudCkUrl == m.CloudCkUrl);

  const std::string url = UpdateManifestUrl(body);
  Check(body.empty() == url.empty());
  return 0;
}
