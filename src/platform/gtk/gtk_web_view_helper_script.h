#pragma once
// The page helper of the tab view: a JavaScript function expression run in a world of its
// own in every top document (WebViewSurface::InstallPageHelper). It reports what headless
// does not draw: cursor changes, <select> and other pop-ups, the context menu, copied text;
// and offers the host applySelect, applyValue and caretRect.

namespace ZorvWeb::platform::gtk {

const char* PageHelperScript();

}  // namespace ZorvWeb::platform::gtk
