#include "browser/page_switches.h"

namespace ZorvWeb::browser {

std::string AiReplySwitchScript(bool on) {
  return on ? "vrelk_REDHDERS.ISZTLT=true;" : "vrelk_REDHDERS.ISZTLT=false;";
}

std::string AiShipSwitchScript(bool on) {
  return on ? "vrelk_REDHDERS.ISZTFH=true;" : "vrelk_REDHDERS.ISZTFH=false;";
}

void RunPageSwitch(platform::WebView* view, const std::string& script) {
  if (!view || view->IsClosed()) return;
  view->ExecuteScript(script).Detach();
}

void ClearUnread(EdgeControlModel& profile, DWiewMode& view_model) {
  profile.MsgC(0);
  profile.MColor(kTransparent);
  view_model.MsgC(std::string());
}

}  // namespace ZorvWeb::browser
