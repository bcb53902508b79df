/*
 * Takes each dialog's answer from the front of the queue and posts it to the caller's callback
 * through the dispatcher.
 */
#include "platform/sim/sim_file_picker.h"

namespace ZorvWeb::platform::sim {

std::optional<std::filesystem::path> SimFilePicker::Next() {
  if (answers_.empty()) return std::nullopt;
  auto p = std::move(answers_.front());
  answers_.pop_front();
  return p;
}

void SimFilePicker::PickOpenText(Picked done) {
  ++open_requests_;
  // The answer is taken now, so one queued before the callback runs does not change it.
  d_.Post([done = std::move(done), p = Next()] { done(p); });
}

void SimFilePicker::PickSaveText(const SaveDialogOptions& options, Picked done) {
  save_requests_.push_back(options);
  d_.Post([done = std::move(done), p = Next()] { done(p); });
}

}  // namespace ZorvWeb::platform::sim
