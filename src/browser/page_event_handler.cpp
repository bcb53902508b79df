#include "browser/page_event_handler.h"

#include <boost/json.hpp>

#include "browser/new_window_place.h"
#include "platform/log.h"
#include "tool/text_encoding.h"
#include "tool/tool.h"

namespace ZorvWeb::browser {

std::string UserIdScript(const std::string& value) {
  return "vrelk_REDHDERS.USERID=" + boost::json::serialize(boost::json::value(boost::json::string_view(value))) + ";";
}

void ApplyPageMessageEffects(const PageMessageEffects& effects, EdgeControlModel& profile, Tool& tool,
                             std::string& last_report, platform::Dispatcher::SteadyTime& last_time,
                             const PageEventHooks& hooks) {
  if (!effects.handled) return;
  if (effects.last_ai_message) tool.LastAiMsg = *effects.last_ai_message;
  if (effects.new_unread) {
    profile.MsgC(1);
    profile.MColor(kUnreadColor);
    if (tool.mdWiewMode) tool.mdWiewMode->MsgC(std::string());
  }
  if (effects.last_report) last_report = *effects.last_report;
  if (effects.start_shipping && hooks.start_shipping) hooks.start_shipping();
  if (effects.save_favorites && hooks.save_favorites) hooks.save_favorites(*effects.save_favorites);
  if (effects.favorites_refused) platform::LogWarning("webview", "favourites data from another page than the favourites page ignored");
  if (effects.user_activity) tool.ActiveTick = tool.TickCount;
  if (effects.message_time) last_time = *effects.message_time;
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

void PageEventHandler::ShowingFavoritesPage() { favorites_.ShowingFavoritesPage(); }

void PageEventHandler::OnNavigationCompleted() {
  if (auto view = view_.lock()) favorites_.NavigationCompleted(view->Source());
}

void PageEventHandler::OnWebMessage(const platform::WebMessageReceivedArgs& args) {
  PageMessage message{args.text, favorites_.IsFavoritesPage(args.source)};
  PageMessageContext context{state_.last_report, profile_->IsAifh(), clock_.SteadyNow()};
  ApplyPageMessageEffects(ClassifyPageMessage(message, context), *profile_, tool_, state_.last_report,
                          state_.last_time, hooks_);
}

void HandUserIdToPage(platform::WebView& view, const platform::WebResourceResponseReceivedArgs& args) {
  std::string value = platform::HeaderValue(args, kUserIdHeader);
  if (Utf16Length(value) <= 1 || view.IsClosed()) return;
  // A page without the page helper fails the script in the page; nothing waits for it.
  view.ExecuteScript(UserIdScript(value)).Detach();
}

void OpenInSameView(platform::WebView& view, platform::NewWindowRequestedArgs& args) {
  args.handled = true;
  // Only web addresses: the host navigating the logged-in tab to a javascript: or file:
  // address a page asked for would get round the rules the browser keeps for pages.
  const std::string& uri = args.uri;
  if (uri.rfind("http://", 0) != 0 && uri.rfind("https://", 0) != 0) return;
  (void)view.Navigate(uri);
}

void PageEventHandler::OnResponse(const platform::WebResourceResponseReceivedArgs& args) {
  if (auto view = view_.lock()) HandUserIdToPage(*view, args);
}

void PageEventHandler::OnNewWindow(platform::NewWindowRequestedArgs& args) {
  if (auto view = view_.lock()) OpenNewWindow(*view, args);
}

}  // namespace ZorvWeb::browser
