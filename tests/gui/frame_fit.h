#pragma once
// Waiting for a page's picture by what it shows, not by how many frames came: a still page sends
// no frame once one of its size is on screen, so a count of further frames can wait for ever.

#include "platform/gtk/gtk_web_view_widget.h"

namespace ZorvWeb::testing {

// Whether the widget shows a frame of the page at the widget's own width (the page has followed
// the widget's last resize).
inline bool ShowsAFrameAtItsWidth(const platform::gtk::GtkWebViewWidget* widget) {
  return widget && widget->FramesDrawn() > 0 && widget->FrameCssWidth() == widget->get_width();
}

}  // namespace ZorvWeb::testing
