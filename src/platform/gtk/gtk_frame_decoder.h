#pragma once
// Decodes page frames (JPEG or PNG) on a thread of its own, so the UI thread only draws.
// Only the newest frame waiting is decoded: a frame overtaken before its turn is dropped,
// and its `dropped` callback runs on the dispatcher thread (so its browser hears of it).

#include <gdk/gdk.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/dispatcher.h"

namespace ZorvWeb::platform::gtk {

class FrameDecoder {
 public:
  struct Job {
    std::uint64_t sequence = 0;
    std::vector<std::uint8_t> bytes;
    std::function<void()> dropped;  // dispatcher thread, when the job is never decoded
  };
  // Dispatcher thread: the decoded texture (owned reference; null when the bytes were not an
  // image), with the job's sequence. Never called once the decoder is destroyed.
  using Done = std::function<void(std::uint64_t sequence, GdkTexture* texture)>;

  FrameDecoder(Dispatcher& dispatcher, Done done);
  // Dispatcher thread. Waits for the frame being decoded, if any; drops the rest.
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // Dispatcher thread. Queues a frame, replacing one that waits.
  void Decode(Job job);

 private:
  struct Shared;
  void Run();

  Dispatcher& dispatcher_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace ZorvWeb::platform::gtk
