#pragma once
// Where a window a page opens is shown. Links and scripts that open new windows open in the
// profile's own tab; a sign-in pop-up keeps a window of its own, because its page talks back
// to the page that opened it (`window.opener.postMessage`) and closes itself when done.

#include "platform/web_view.h"

namespace ZorvWeb::browser {

enum class NewWindowPlace { SameView, OwnWindow };

// OwnWindow only for a pop-up window (a size, no toolbar) that the user opened (the browser
// blocks the others), that keeps its opener, and that something would show; everything else
// opens in the same view.
NewWindowPlace PlaceForNewWindow(const platform::NewWindowRequestedArgs& args);

// The new-window handler: a request for the same view is marked handled and opens in `view`
// (OpenInSameView); a sign-in pop-up is left unhandled, so the browser gives it a view of its
// own (WebView::PopupWindowOpened).
void OpenNewWindow(platform::WebView& view, platform::NewWindowRequestedArgs& args);

}  // namespace ZorvWeb::browser
