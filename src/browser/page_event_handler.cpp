#include "browser/page_event_handler.h"

#include <boost/json.hpp>

#include "tool/text_encoding.h"
#include "tool/tool.h"

namespace ZorvWeb::browser {

std::string UserIdScript(const std::string& value) {
  return "vrelk_REDHDERS.USERID=" + boost::json::serialize(boost::json::value(boost::json::string_view(value))) + ";";
}

void ApplyPageMessageEffects(const PageMessageEffects& effects, EdgeControlModel& profile, Tool& tool,
                             PageMessageState& state, const PageEventHooks& hooks) {
  if (!effects.handled) return;
  if (effects.last_ai_message) tool.LastAiMsg = *effects.last_ai_message;
  if (effects.new_unread) {
    profile.MsgC(1);
    profile.MColor(kUnreadColor);
    if (tool.mdWiewMode) tool.mdWiewMode->MsgC(std::string());
  }
  if (effects.last_report) state.last_report = *effects.last_report;
  if (effects.start_shipping && hooks.start_shipping) hooks.start_shipping();
  if (effects.save_favorites && hooks.save_favorites) hooks.save_favorites(*effects.save_favorites);
  if (effects.user_activity) tool.ActiveTick = tool.TickCount;
  if (effects.message_time) state.last_time = *effects.message_time;
}

PageEventHandler::PageEventHandler(std::shared_ptr<platform::WebView> view, EdgeControlModelPtr profile, Tool& tool,
                                   platform::Dispatcher& clock, PageMessageState& state, PageEventHooks hooks,
                                   bool open_new_windows_here)
    : view_(view), profile_(std::move(profile)), tool_(tool), clock_(clock), state_(state), hooks_(std::move(hooks)) {
  message_token_ = view->WebMessageReceived().Add([this](const platform::WebMessageReceivedArgs& a) { OnWebMessage(a); });
  response_token_ = view->WebResourceResponseReceived().Add(
      [this](const platform::WebResourceResponseReceivedArgs& a) { OnResponse(a); });
  if (open_new_windows_here) {
    new_window_token_ = view->NewWindowRequested().Add([this](platform::NewWindowRequestedArgs& a) { OnNewWindow(a); });
  }
  navigation_token_ =
      view->NavigationCompleted().Add([this](const platform::NavigationCompletedArgs&) { OnNavigationCompleted(); });
}

PageEventHandler::~PageEventHandler() {
  auto view = view_.lock();
  if (!view) return;
  view->WebMessageReceived().Remove(message_token_);
  view->WebResourceResponseReceived().Remove(response_token_);
  if (new_window_token_) view->NewWindowRequested().Remove(new_window_token_);
  view->NavigationCompleted().Remove(navigation_token_);
}

void PageEventHandler::ShowingFavoritesPage() {
  favorites_pending_ = true;
  favorites_source_.clear();
}

void PageEventHandler::OnNavigationCompleted() {
  auto view = view_.lock();
  if (!view) return;
  if (favorites_pending_) {
    favorites_pending_ = false;
    favorites_source_ = view->Source();
  } else if (view->Source() != favorites_source_) {
    // The user went elsewhere; a reload of the favourites page keeps it.
    favorites_source_.clear();
  }
}

bool PageEventHandler::FromFavoritesPage(const std::string& source) const {
  if (!favorites_source_.empty() && source == favorites_source_) return true;
  // The page may post before its load has completed. A page cannot put a data: document into
  // the top frame by itself, so while the host's own page is loading a data: source is it.
  return favorites_pending_ && source.rfind("data:", 0) == 0;
}

void PageEventHandler::OnWebMessage(const platform::WebMessageReceivedArgs& args) {
  PageMessage message{args.text, FromFavoritesPage(args.source)};
  PageMessageContext context{state_.last_report, profile_->IsAifh(), clock_.SteadyNow()};
  ApplyPageMessageEffects(ClassifyPageMessage(message, context), *profile_, tool_, state_, hooks_);
}

void PageEventHandler::OnResponse(const platform::WebResourceResponseReceivedArgs& args) {
  std::string value = platform::HeaderValue(args, kUserIdHeader);
  if (Utf16Length(value) <= 1) return;
  auto view = view_.lock();
  if (!view || view->IsClosed()) return;
  // A page without the page helper fails the script in the page; nothing waits for it.
  view->ExecuteScript(UserIdScript(value)).Detach();
}

void PageEventHandler::OnNewWindow(platform::NewWindowRequestedArgs& args) {
  auto view = view_.lock();
  if (!view) return;
  args.handled = true;
  // Only web addresses: the host navigating the logged-in tab to a javascript: or file:
  // address a page asked for would get round the rules the browser keeps for pages.
  const std::string& uri = args.uri;
  if (uri.rfind("http://", 0) != 0 && uri.rfind("https://", 0) != 0) return;
  (void)view->Navigate(uri);
}

}  // namespace ZorvWeb::browser
