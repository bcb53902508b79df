#pragma once
// How often a drawn page is refreshed. A running screencast costs about a core per page, so
// it runs only while the user interacts and a moment after; a page that is only looked at
// gets a still frame now and then; a hidden page gets none (its page keeps running).
// Dispatcher thread only; timers hold no reference to a policy that is gone.

#include <functional>
#include <memory>

#include "platform/dispatcher.h"

namespace ZorvWeb::platform {

enum class FrameMode {
  Stopped,    // hidden: no frames at all
  Streaming,  // the screencast runs (full rate)
  Stills,     // shown but quiet: one still frame every `still_interval`
};

struct FrameRateSettings {
  // Quiet this long after the last input, the screencast stops.
  Dispatcher::Duration quiet_after{2000};
  // Between the end of one still frame and the request of the next.
  Dispatcher::Duration still_interval{500};
};

class FrameRatePolicy {
 public:
  struct Handlers {
    std::function<void(FrameMode)> mode_changed;  // after each change of Mode()
    std::function<void()> still_due;              // take a still now, then call StillDone()
  };

  // Starts hidden (Stopped).
  FrameRatePolicy(Dispatcher& dispatcher, FrameRateSettings settings, Handlers handlers);
  ~FrameRatePolicy();
  FrameRatePolicy(const FrameRatePolicy&) = delete;
  FrameRatePolicy& operator=(const FrameRatePolicy&) = delete;

  // Shown: streams at once, as showing a page is like touching it. Hidden: stops.
  void SetVisible(bool visible);
  bool Visible() const { return visible_; }
  // The user did something with the page (a move, a click, a key, a resize): full rate now
  // and for `quiet_after` more. Ignored while hidden.
  void NoteInput();
  // The still asked for by still_due is done (drawn, or failed); the next is timed from now.
  void StillDone();
  FrameMode Mode() const { return mode_; }

 private:
  void SetMode(FrameMode mode);
  void ScheduleQuietCheck();
  void ScheduleStill();
  void OnQuietCheck();

  Dispatcher& dispatcher_;
  FrameRateSettings settings_;
  Handlers handlers_;
  FrameMode mode_ = FrameMode::Stopped;
  bool visible_ = false;
  bool still_pending_ = false;  // asked and not done yet
  bool quiet_check_armed_ = false;
  unsigned still_generation_ = 0;
  Dispatcher::SteadyTime last_input_{};
  std::shared_ptr<FrameRatePolicy*> alive_;
};

}  // namespace ZorvWeb::platform
