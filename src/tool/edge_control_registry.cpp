// The Tool operations that reach a profile's browser control through the registry.

#include <memory>

#include "tool/tool.h"

namespace ZorvWeb {

namespace {

// The profile at `index` of Items, or null when there is none.
EdgeControlModelPtr ProfileAt(const DWiewModePtr& model, std::int32_t index) {
  if (!model || index < 0) return nullptr;
  const auto& items = model->Items();
  if (!items || static_cast<std::size_t>(index) >= items->Size()) return nullptr;
  return items->GetAt(static_cast<std::size_t>(index));
}

}  // namespace

std::shared_ptr<IEdgeControl> Tool::LiveControl(std::int32_t index) const {
  const auto it = EdgeControls.find(index);
  if (it == EdgeControls.end()) return nullptr;
  return it->second.lock();
}

void Tool::RestartProxy(std::int32_t index) {
  if (auto control = LiveControl(index)) control->StartProxy();
}

void Tool::RestartAllProxies() {
  // A copy: starting a forwarder may show a message, and nothing may change the walk.
  const auto entries = EdgeControls;
  for (const auto& [index, weak] : entries) {
    if (auto control = weak.lock()) control->StartProxy();
  }
}

void Tool::ApplyCookies(std::int32_t index) {
  const auto profile = ProfileAt(mdWiewMode, index);
  if (!profile || !profile->IsOpen()) return;
  if (auto control = LiveControl(index)) control->DrCk();
}

void Tool::ApplyCk(std::int32_t index) {
  const auto profile = ProfileAt(mdWiewMode, index);
  if (!profile || !profile->IsOpen() || !profile->Ck()) return;
  profile->DRCK(profile->Ck()->Name2());
  ApplyCookies(index);
}

void Tool::ClearSiteData(std::int32_t index, bool keepCookies) {
  const auto profile = ProfileAt(mdWiewMode, index);
  if (!profile || !profile->IsOpen()) return;
  auto control = LiveControl(index);
  if (!control) return;
  if (keepCookies) {
    control->ClearStorage();
  } else {
    control->ClearSiteData();
  }
}

void Tool::CloseAllBrowsers(bool /*fromExit*/) {
  const auto entries = EdgeControls;
  for (const auto& [index, weak] : entries) {
    if (auto control = weak.lock()) control->CloseBrowser();
  }
  EdgeControls.clear();
}

std::int32_t Tool::TabIndexOf(std::int32_t index) const {
  if (!LiveControl(index)) return -1;
  std::int32_t position = 0;
  for (const auto& [key, weak] : EdgeControls) {
    if (key == index) return position;
    if (!weak.expired()) ++position;
  }
  return -1;
}

}  // namespace ZorvWeb
