// The control's page events and the handlers that act on the page or on the unread state:
// each hands its work to the browser layer's pieces (page_event_handler.h, page_switches.h).

#include "browser/edge_control.h"
#include "browser/page_event_handler.h"
#include "browser/page_message_classifier.h"
#include "browser/page_switches.h"

namespace ZorvWeb {

void EdgeControl::OnWebMessageReceived(const EdgeControlModelPtr& profile,
                                       const platform::WebMessageReceivedArgs& args) {
  if (!profile) return;
  browser::PageMessage message{args.text, favorites_page_.IsFavoritesPage(args.source)};
  browser::PageMessageContext context{last_message_, profile->IsAifh(), dispatcher().SteadyNow()};
  browser::PageEventHooks hooks;
  // The handler runs on the dispatcher thread while the control lives; the work it starts
  // is not waited for.
  // One shipping window per profile at a time: paid reports that come while it still works
  // are its own work (its queue), and every one opening a window would open them without end.
  hooks.start_shipping = [this] {
    if (RunningTasks(ControlTask::AutoShipping) == 0) qudogaochuizifh();
  };
  hooks.save_favorites = [this](const std::string& m) { SaveFavorites(m); };
  browser::ApplyPageMessageEffects(browser::ClassifyPageMessage(message, context), *profile, tool(), last_message_,
                                   last_message_time_, hooks);
}

void EdgeControl::OnWebResourceResponseReceived(platform::WebView& view,
                                                const platform::WebResourceResponseReceivedArgs& args) {
  browser::HandUserIdToPage(view, args);
}

void EdgeControl::OnNewWindowRequested(platform::WebView& view, platform::NewWindowRequestedArgs& args) {
  browser::OpenInSameView(view, args);
}

void EdgeControl::MsgBadge_Tapped() {
  auto profile = Profile();
  auto model = mdWiewMode();
  if (profile && model) browser::ClearUnread(*profile, *model);
}

void EdgeControl::AiReplyToggle_Checked() { browser::RunPageSwitch(browser_.get(), browser::AiReplySwitchScript(true)); }
void EdgeControl::AiReplyToggle_Unchecked() {
  browser::RunPageSwitch(browser_.get(), browser::AiReplySwitchScript(false));
}
void EdgeControl::AiShipToggle_Checked() { browser::RunPageSwitch(browser_.get(), browser::AiShipSwitchScript(true)); }
void EdgeControl::AiShipToggle_Unchecked() { browser::RunPageSwitch(browser_.get(), browser::AiShipSwitchScript(false)); }

// An entry of the interface that nothing calls.
void EdgeControl::Polish() {}

}  // namespace ZorvWeb
