// The tab view's frame decoder: every frame is decoded or dropped, exactly once, and frames
// reach the dispatcher in the order they came, the newest always among them.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_frame_decoder.h"
#include "platform/sim/sim_dispatcher.h"

namespace ZorvWeb::platform::gtk {
namespace {

// A PNG of `width` x 2 pixels, so a decoded frame tells which job it came from.
std::vector<std::uint8_t> Png(int width) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * 2 * 4, 0x80);
  GBytes* raw = g_bytes_new(pixels.data(), pixels.size());
  GdkTexture* texture = gdk_memory_texture_new(width, 2, GDK_MEMORY_R8G8B8A8, raw, static_cast<gsize>(width) * 4);
  g_bytes_unref(raw);
  GBytes* png = gdk_texture_save_to_png_bytes(texture);
  g_object_unref(texture);
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(png, &size));
  std::vector<std::uint8_t> out(data, data + size);
  g_bytes_unref(png);
  return out;
}

class FrameDecoderTest : public ::testing::Test {
 protected:
  // Runs what the decoder thread posts until `done` holds; a generous bound, not a timing.
  bool RunUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      if (dispatcher.RunUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  sim::SimDispatcher dispatcher;
  std::vector<std::uint64_t> decoded;
  std::map<std::uint64_t, int> widths;  // sequence -> decoded width, 0 for no image
  std::vector<std::uint64_t> dropped;
  bool off_dispatcher_thread = false;
};

TEST_F(FrameDecoderTest, EveryFrameIsDecodedOrDroppedOnceInOrderAndTheNewestIsDrawn) {
  FrameDecoder decoder(dispatcher, [&](std::uint64_t sequence, GdkTexture* texture) {
    off_dispatcher_thread = off_dispatcher_thread || !dispatcher.IsDispatcherThread();
    decoded.push_back(sequence);
    widths[sequence] = texture ? gdk_texture_get_width(texture) : 0;
    if (texture) g_object_unref(texture);
  });
  constexpr std::uint64_t kFrames = 40;
  for (std::uint64_t i = 1; i <= kFrames; ++i) {
    decoder.Decode({i, Png(static_cast<int>(i)), [this, i] {
                      off_dispatcher_thread = off_dispatcher_thread || !dispatcher.IsDispatcherThread();
                      dropped.push_back(i);
                    }});
  }
  ASSERT_TRUE(RunUntil([&] { return !decoded.empty() && decoded.back() == kFrames; }));
  dispatcher.RunUntilIdle();
  EXPECT_FALSE(off_dispatcher_thread);
  // Strictly ascending: no older frame comes after a newer one.
  for (std::size_t i = 1; i < decoded.size(); ++i) EXPECT_LT(decoded[i - 1], decoded[i]);
  for (std::uint64_t i = 1; i <= kFrames; ++i) {
    const bool was_decoded = widths.count(i) == 1;
    const bool was_dropped = std::count(dropped.begin(), dropped.end(), i) == 1;
    EXPECT_NE(was_decoded, was_dropped) << "frame " << i;
    if (was_decoded) {
      EXPECT_EQ(widths[i], static_cast<int>(i)) << "frame " << i;
    }
  }
  EXPECT_EQ(decoded.size() + dropped.size(), kFrames);
}

TEST_F(FrameDecoderTest, BytesThatAreNoImageGiveNoTextureAndTheNextFrameStillDecodes) {
  FrameDecoder decoder(dispatcher, [&](std::uint64_t sequence, GdkTexture* texture) {
    decoded.push_back(sequence);
    widths[sequence] = texture ? gdk_texture_get_width(texture) : 0;
    if (texture) g_object_unref(texture);
  });
  decoder.Decode({1, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, nullptr});
  ASSERT_TRUE(RunUntil([&] { return decoded.size() == 1; }));
  EXPECT_EQ(widths[1], 0);
  decoder.Decode({2, Png(7), nullptr});
  ASSERT_TRUE(RunUntil([&] { return decoded.size() == 2; }));
  EXPECT_EQ(widths[2], 7);
}

TEST_F(FrameDecoderTest, AFrameDecodedAfterItsDecoderIsGoneReachesNobody) {
  {
    FrameDecoder decoder(dispatcher, [&](std::uint64_t sequence, GdkTexture* texture) {
      decoded.push_back(sequence);
      if (texture) g_object_unref(texture);
    });
    decoder.Decode({1, Png(64), nullptr});
    // Decoded and handed over, but not yet run on the dispatcher.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dispatcher.PendingCount() == 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(dispatcher.PendingCount(), 1u);
  }
  dispatcher.RunUntilIdle();
  EXPECT_TRUE(decoded.empty());
}

}  // namespace
}  // namespace ZorvWeb::platform::gtk
