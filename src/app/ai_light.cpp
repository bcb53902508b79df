/*
 * Builds the radial gradient for a status light, green when running and red otherwise; both states
 * share one geometry.
 */
#include "app/ai_light.h"

namespace ZorvWeb {

platform::RadialGradient AiLight(bool running) {
  using platform::Rgba;
  // Named colours: LightGreen, Green, DarkGreen; LightCoral, Red, DarkRed.
  constexpr Rgba kLightGreen{0x90, 0xEE, 0x90}, kGreen{0x00, 0x80, 0x00}, kDarkGreen{0x00, 0x64, 0x00};
  constexpr Rgba kLightCoral{0xF0, 0x80, 0x80}, kRed{0xFF, 0x00, 0x00}, kDarkRed{0x8B, 0x00, 0x00};
  platform::RadialGradient g;
  g.center_x = 0.35;
  g.center_y = 0.3;
  // The origin sits up and left of the centre, which shifts the light first stop that way.
  g.origin_x = 0.3;
  g.origin_y = 0.25;
  g.radius_x = 0.7;
  g.radius_y = 0.7;
  if (running) {
    g.stops = {{0.0, kLightGreen}, {0.45, kGreen}, {0.8, kDarkGreen}, {1.0, kGreen}};
  } else {
    g.stops = {{0.0, kLightCoral}, {0.45, kRed}, {0.8, kDarkRed}, {1.0, kRed}};
  }
  return g;
}

}  // namespace ZorvWeb
