#pragma once
#include <cstdint>

namespace ZorvWeb {

// A colour compared on all four channels; the default is fully transparent.
struct Color {
  std::uint8_t A = 0, R = 0, G = 0, B = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color kTransparent{0, 0, 0, 0};

}  // namespace ZorvWeb
