#pragma once
// A radial gradient filling an elliptic shape, in coordinates of the shape's box (0..1).

#include <array>
#include <cstdint>
#include <vector>

namespace ZorvWeb::platform {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct GradientStop {
  double offset = 0;
  Rgba color;
};

struct RadialGradient {
  double center_x = 0.5, center_y = 0.5;
  double origin_x = 0.5, origin_y = 0.5;  // where offset 0 lies
  double radius_x = 0.5, radius_y = 0.5;
  std::vector<GradientStop> stops;
};

}  // namespace ZorvWeb::platform
