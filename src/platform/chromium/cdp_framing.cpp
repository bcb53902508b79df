#include "platform/chromium/cdp_framing.h"

namespace ZorvWeb::platform::chromium {

std::vector<std::string> CdpFrameSplitter::Feed(std::string_view bytes) {
  std::vector<std::string> out;
  while (!bytes.empty()) {
    auto nul = bytes.find('\0');
    if (nul == std::string_view::npos) {
      partial_.append(bytes);
      break;
    }
    partial_.append(bytes.substr(0, nul));
    out.push_back(std::move(partial_));
    partial_.clear();
    bytes.remove_prefix(nul + 1);
  }
  return out;
}

}  // namespace ZorvWeb::platform::chromium
