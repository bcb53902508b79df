#pragma once
// The handlers a profile's browser start attaches to its view: page messages (unread reports,
// user activity, automatic shipping, the favourites page's data), the user-id response header
// handed to the page, and new windows opened in the same view. They act on the profile taken
// at that start and on the program state; they live as long as that browser.

#include <functional>
#include <memory>
#include <string>

#include "browser/favorites_page_guard.h"
#include "browser/page_message_classifier.h"
#include "model/edge_control_model.h"
#include "platform/dispatcher.h"
#include "platform/event.h"
#include "platform/web_view.h"

namespace ZorvWeb {
class Tool;
}

namespace ZorvWeb::browser {

// The response header whose value the page helper keeps as vrelk_REDHDERS.USERID.
inline constexpr std::string_view kUserIdHeader = "x-air-pt-value";

// What the browser control keeps of its page messages; it outlives each browser.
struct PageMessageState {
  std::string last_report;
  platform::Dispatcher::SteadyTime last_time{};
};

// The control's work a page message starts, without waiting; either may be empty.
struct PageEventHooks {
  std::function<void()> start_shipping;                      // the automatic-shipping task
  std::function<void(const std::string&)> save_favorites;    // with the whole message
};

// The page script that stores `value` as the page helper's user id: the value as a JSON
// string literal, so it is always data and never script.
std::string UserIdScript(const std::string& value);

// The response handler on its own (the task window's browser attaches it too): a user-id
// header longer than one character is handed to the view's top document, not waited for.
void HandUserIdToPage(platform::WebView& view, const platform::WebResourceResponseReceivedArgs& args);

// The new-window handler on its own: the request is marked handled and a web address opens in
// `view` itself.
void OpenInSameView(platform::WebView& view, platform::NewWindowRequestedArgs& args);

// Carries out what ClassifyPageMessage decided; `last_report` and `last_time` are the
// control's.
void ApplyPageMessageEffects(const PageMessageEffects& effects, EdgeControlModel& profile, Tool& tool,
                             std::string& last_report, platform::Dispatcher::SteadyTime& last_time,
                             const PageEventHooks& hooks);

class PageEventHandler {
 public:
  // Attaches to `view`; the new-window handler only when `open_new_windows_here` (the
  // profile's IsT off). `tool`, `clock` and `state` must outlive the handler.
  PageEventHandler(std::shared_ptr<platform::WebView> view, EdgeControlModelPtr profile, Tool& tool,
                   platform::Dispatcher& clock, PageMessageState& state, PageEventHooks hooks,
                   bool open_new_windows_here);
  ~PageEventHandler();
  PageEventHandler(const PageEventHandler&) = delete;
  PageEventHandler& operator=(const PageEventHandler&) = delete;

  // Call right before the favourites page is put into the view: only that page's own
  // document may hand over favourites data.
  void ShowingFavoritesPage();

 private:
  void OnWebMessage(const platform::WebMessageReceivedArgs& args);
  void OnResponse(const platform::WebResourceResponseReceivedArgs& args);
  void OnNewWindow(platform::NewWindowRequestedArgs& args);
  void OnNavigationCompleted();

  std::weak_ptr<platform::WebView> view_;
  EdgeControlModelPtr profile_;
  Tool& tool_;
  platform::Dispatcher& clock_;
  PageMessageState& state_;
  PageEventHooks hooks_;
  platform::EventToken message_token_ = 0, response_token_ = 0, new_window_token_ = 0, navigation_token_ = 0;
  FavoritesPageGuard favorites_;
};

}  // namespace ZorvWeb::browser
