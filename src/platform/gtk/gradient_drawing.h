#pragma once
// Drawing a radial gradient into an ellipse that fills a width × height box, with cairo.

#include <cairo.h>

#include "platform/radial_gradient.h"

namespace ZorvWeb::platform::gtk {

void DrawRadialGradient(cairo_t* cr, double width, double height, const RadialGradient& gradient);

}  // namespace ZorvWeb::platform::gtk
