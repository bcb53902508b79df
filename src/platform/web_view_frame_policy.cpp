/*
 * Chooses between no frames, a running screencast and periodic stills from visibility, input and
 * two kinds of timer. Input starts streaming; the quiet check later drops to stills, which then go
 * round from timer to still_due to StillDone and back to the timer. Timers are not cancelled: a
 * stale one finds a changed generation or mode, or a null behind alive_, and returns.
 */
#include "platform/web_view_frame_policy.h"

namespace ZorvWeb::platform {

FrameRatePolicy::FrameRatePolicy(Dispatcher& dispatcher, FrameRateSettings settings, Handlers handlers)
    : dispatcher_(dispatcher),
      settings_(settings),
      handlers_(std::move(handlers)),
      alive_(std::make_shared<FrameRatePolicy*>(this)) {}

FrameRatePolicy::~FrameRatePolicy() { *alive_ = nullptr; }

void FrameRatePolicy::SetMode(FrameMode mode) {
  if (mode == mode_) return;
  // Stored before the handler runs, so a handler that reads Mode() sees the new value.
  mode_ = mode;
  if (handlers_.mode_changed) handlers_.mode_changed(mode);
}

void FrameRatePolicy::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (!visible) {
    ++still_generation_;  // a still already timed is not asked for
    SetMode(FrameMode::Stopped);
    return;
  }
  NoteInput();
}

void FrameRatePolicy::NoteInput() {
  if (!visible_) return;
  last_input_ = dispatcher_.SteadyNow();
  // Drops a still that is timed but not yet asked for.
  ++still_generation_;
  SetMode(FrameMode::Streaming);
  ScheduleQuietCheck();
}

void FrameRatePolicy::ScheduleQuietCheck() {
  // One timer at a time; when it fires early (input came meanwhile) it sets itself again.
  if (quiet_check_armed_) return;
  quiet_check_armed_ = true;
  // With quiet_after at 2000 ms and input at 0 and 1500, the timer fires at 2000, finds 500 ms of
  // quiet and waits 1500 more.
  auto due = last_input_ + settings_.quiet_after - dispatcher_.SteadyNow();
  auto alive = alive_;
  dispatcher_.PostAfter(std::chrono::duration_cast<Dispatcher::Duration>(due), [alive] {
    if (auto* self = *alive) self->OnQuietCheck();
  });
}

void FrameRatePolicy::OnQuietCheck() {
  quiet_check_armed_ = false;
  if (mode_ != FrameMode::Streaming) return;
  if (dispatcher_.SteadyNow() - last_input_ < settings_.quiet_after) {
    ScheduleQuietCheck();
    return;
  }
  SetMode(FrameMode::Stills);
  // The screencast's last frame is current; the first still follows one interval later.
  if (!still_pending_) ScheduleStill();
}

void FrameRatePolicy::ScheduleStill() {
  unsigned generation = ++still_generation_;
  auto alive = alive_;
  dispatcher_.PostAfter(settings_.still_interval, [alive, generation] {
    auto* self = *alive;
    if (!self || generation != self->still_generation_ || self->mode_ != FrameMode::Stills) return;
    self->still_pending_ = true;
    if (self->handlers_.still_due) self->handlers_.still_due();
  });
}

void FrameRatePolicy::StillDone() {
  if (!still_pending_) return;
  still_pending_ = false;
  // If streaming resumed meanwhile, only the flag is cleared; OnQuietCheck restarts the stills.
  if (mode_ == FrameMode::Stills) ScheduleStill();
}

}  // namespace ZorvWeb::platform
