// The control's page events and the handlers that act on the page or on the unread state.
// The page-message work fills these in; until then a page message only stamps the time.

#include "browser/edge_control.h"

namespace ZorvWeb {

void EdgeControl::OnWebMessageReceived(const EdgeControlModelPtr& /*profile*/,
                                       const platform::WebMessageReceivedArgs& args) {
  if (!args.text) return;
  last_message_time_ = dispatcher().SteadyNow();
}

void EdgeControl::OnWebResourceResponseReceived(platform::WebView& /*view*/,
                                                const platform::WebResourceResponseReceivedArgs& /*args*/) {}

void EdgeControl::OnNewWindowRequested(platform::WebView& /*view*/, platform::NewWindowRequestedArgs& /*args*/) {}

void EdgeControl::MsgBadge_Tapped() {}
void EdgeControl::AiReplyToggle_Checked() {}
void EdgeControl::AiReplyToggle_Unchecked() {}
void EdgeControl::AiShipToggle_Checked() {}
void EdgeControl::AiShipToggle_Unchecked() {}
void EdgeControl::Polish() {}

}  // namespace ZorvWeb
