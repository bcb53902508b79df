// The AI status light drawn with cairo into an image, looked at pixel by pixel and saved.
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "app/ai_light.h"
#include "platform/gtk/gradient_drawing.h"

namespace ZorvWeb {
namespace {

// One sample split into 8-bit channels, 0 to 255, as ints so that sums and comparisons can't wrap.
struct Pixel {
  int r, g, b, a;
};

// Reads straight from the image's memory, so cairo is flushed first to finish pending drawing.
// Rows are found by stride, which is in bytes and may be wider than the pixels need. ARGB32 keeps
// colours premultiplied by alpha, so they are plain colours only where alpha is 255.
Pixel At(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  const auto argb = reinterpret_cast<const std::uint32_t*>(row)[x];
  return {static_cast<int>((argb >> 16) & 0xff), static_cast<int>((argb >> 8) & 0xff), static_cast<int>(argb & 0xff),
          static_cast<int>(argb >> 24)};
}

TEST(AiLightDrawing, GreenOrRedGradientInsideTheCircleOnly) {
  constexpr int kSize = 64;
  cairo_surface_t* both = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * kSize, kSize);
  cairo_t* cr = cairo_create(both);
  platform::gtk::DrawRadialGradient(cr, kSize, kSize, AiLight(true));
  // Moves the second light into the right half: columns 0 to 63 hold the running light, 64 to 127
  // the other.
  cairo_translate(cr, kSize, 0);
  platform::gtk::DrawRadialGradient(cr, kSize, kSize, AiLight(false));
  cairo_destroy(cr);

  for (const bool running : {true, false}) {
    const int x0 = running ? 0 : kSize;
    // The highlight near the origin (0.3, 0.25) is light; the body is dark.
    const Pixel highlight = At(both, x0 + kSize * 30 / 100, kSize * 25 / 100);
    const Pixel body = At(both, x0 + kSize * 75 / 100, kSize * 75 / 100);
    // Relative to x0 the samples are (19, 16), (48, 48) and (1, 62). The circle's centre is (32,
    // 32), so only the last lies beyond radius 32.
    const Pixel corner = At(both, x0 + 1, kSize - 2);
    EXPECT_EQ(corner.a, 0) << running;  // outside the circle: nothing drawn
    EXPECT_EQ(highlight.a, 255);
    EXPECT_EQ(body.a, 255);
    if (running) {
      EXPECT_GT(highlight.g, highlight.r);
      EXPECT_GT(body.g, body.r);
    } else {
      EXPECT_GT(highlight.r, highlight.g);
      EXPECT_GT(body.r, body.g);
    }
    EXPECT_GT(highlight.r + highlight.g + highlight.b, body.r + body.g + body.b) << running;
  }
  const std::string path = std::string(ZORV_SCREENSHOT_DIR) + "/ai_light.png";
  EXPECT_EQ(cairo_surface_write_to_png(both, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(both);
}

}  // namespace
}  // namespace ZorvWeb
