#pragma once
// The host's side of the page flags and the unread badge: the AI switches set the page
// helper's flags in the current document, the badge clears a profile's unread state.

#include <string>

#include "model/dwiew_mode.h"
#include "model/edge_control_model.h"
#include "platform/web_view.h"

namespace ZorvWeb::browser {

// "vrelk_REDHDERS.ISZTLT=true;" / "...=false;": automatic replies in the page.
std::string AiReplySwitchScript(bool on);
// "vrelk_REDHDERS.ISZTFH=true;" / "...=false;": automatic shipping in the page.
std::string AiShipSwitchScript(bool on);

// Runs `script` in the view's top document without waiting; nothing without an open view.
// A page without the page helper fails it in the page, unseen by the host.
void RunPageSwitch(platform::WebView* view, const std::string& script);

// The badge: the profile's MsgC := 0 and MColor := transparent, then the view model's
// unread text is recomputed.
void ClearUnread(EdgeControlModel& profile, DWiewMode& view_model);

}  // namespace ZorvWeb::browser
