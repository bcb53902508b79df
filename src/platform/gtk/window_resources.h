#pragma once
// The windows' compiled-in markup. A static library's resource bundle is linked only when
// something names it, so the views register it themselves.

namespace ZorvWeb::platform::gtk {

// Any thread; registers once.
void RegisterWindowResources();

}  // namespace ZorvWeb::platform::gtk
