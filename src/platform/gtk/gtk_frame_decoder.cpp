/*
 * Turns encoded frames into textures on a worker thread and hands them back through the
 * dispatcher. A one-place slot under a mutex joins the two sides: Decode fills it and wakes the
 * worker, Run empties it, decodes outside the lock and posts the result. Posted results hold the
 * shared block, so it can outlive the decoder.
 */
#include "platform/gtk/gtk_frame_decoder.h"

namespace ZorvWeb::platform::gtk {

struct FrameDecoder::Shared {
  std::mutex mu;
  std::condition_variable wake;
  std::optional<Job> waiting;
  bool stopping = false;
  bool alive = true;  // dispatcher thread only: false once the decoder is gone
  Done done;
};

FrameDecoder::FrameDecoder(Dispatcher& dispatcher, Done done)
    : dispatcher_(dispatcher), shared_(std::make_shared<Shared>()) {
  shared_->done = std::move(done);
  thread_ = std::thread([this] { Run(); });
}

FrameDecoder::~FrameDecoder() {
  std::optional<Job> left;
  {
    std::lock_guard lock(shared_->mu);
    shared_->stopping = true;
    left = std::move(shared_->waiting);
    shared_->waiting.reset();
  }
  shared_->wake.notify_all();
  thread_.join();
  // After the join no more results are posted; those still queued see false and release their
  // texture.
  shared_->alive = false;
  if (left && left->dropped) left->dropped();
}

void FrameDecoder::Decode(Job job) {
  std::optional<Job> replaced;
  {
    std::lock_guard lock(shared_->mu);
    replaced = std::move(shared_->waiting);
    shared_->waiting = std::move(job);
  }
  shared_->wake.notify_one();
  // Called outside the lock, so the callback may itself call Decode without a deadlock.
  if (replaced && replaced->dropped) replaced->dropped();
}

void FrameDecoder::Run() {
  auto shared = shared_;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(shared->mu);
      shared->wake.wait(lock, [&] { return shared->stopping || shared->waiting.has_value(); });
      if (shared->stopping) return;
      job = std::move(*shared->waiting);
      shared->waiting.reset();
    }
    GBytes* bytes = g_bytes_new(job.bytes.data(), job.bytes.size());
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
    g_bytes_unref(bytes);
    std::uint64_t sequence = job.sequence;
    dispatcher_.Post([shared, sequence, texture] {
      if (!shared->alive) {
        if (texture) g_object_unref(texture);
        return;
      }
      shared->done(sequence, texture);
    });
  }
}

}  // namespace ZorvWeb::platform::gtk
