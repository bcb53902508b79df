#include "platform/gtk/gradient_drawing.h"

namespace ZorvWeb::platform::gtk {

void DrawRadialGradient(cairo_t* cr, double width, double height, const RadialGradient& g) {
  if (width <= 0 || height <= 0) return;
  cairo_save(cr);
  // Unit box coordinates, so the radii of the box's width and height are one radius.
  cairo_scale(cr, width, height);
  // Radii given apart are an ellipse: pattern space is the box scaled about the centre.
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, g.center_x, g.center_y);
  cairo_matrix_scale(&m, 1 / g.radius_x, 1 / g.radius_y);
  cairo_matrix_translate(&m, -g.center_x, -g.center_y);
  // The origin where it was given, in that space.
  const double ox = g.center_x + (g.origin_x - g.center_x) / g.radius_x;
  const double oy = g.center_y + (g.origin_y - g.center_y) / g.radius_y;
  cairo_pattern_t* pattern = cairo_pattern_create_radial(ox, oy, 0, g.center_x, g.center_y, 1);
  cairo_pattern_set_matrix(pattern, &m);
  for (const auto& stop : g.stops) {
    cairo_pattern_add_color_stop_rgba(pattern, stop.offset, stop.color.r / 255.0, stop.color.g / 255.0,
                                      stop.color.b / 255.0, stop.color.a / 255.0);
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_arc(cr, 0.5, 0.5, 0.5, 0, 2 * 3.14159265358979323846);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
  cairo_restore(cr);
}

}  // namespace ZorvWeb::platform::gtk
