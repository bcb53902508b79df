#include "browser/new_window_place.h"

#include "browser/page_event_handler.h"

namespace ZorvWeb::browser {

NewWindowPlace PlaceForNewWindow(const platform::NewWindowRequestedArgs& args) {
  return args.popup && args.user_initiated && args.can_reach_opener && args.own_view_possible
             ? NewWindowPlace::OwnWindow
             : NewWindowPlace::SameView;
}

void OpenNewWindow(platform::WebView& view, platform::NewWindowRequestedArgs& args) {
  if (PlaceForNewWindow(args) == NewWindowPlace::OwnWindow) return;
  OpenInSameView(view, args);
}

}  // namespace ZorvWeb::browser
