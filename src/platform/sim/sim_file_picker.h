#pragma once
// Answers dialogs from a queue that the test fills; an empty queue means the user cancels.

#include <deque>
#include <vector>

#include "platform/dispatcher.h"
#include "platform/file_picker.h"

namespace ZorvWeb::platform::sim {

class SimFilePicker final : public FilePicker {
 public:
  explicit SimFilePicker(Dispatcher& d) : d_(d) {}

  void PickOpenText(Picked done) override;
  void PickSaveText(const SaveDialogOptions& options, Picked done) override;

  // The next dialog picks this file (nullopt: the user cancels).
  void Answer(std::optional<std::filesystem::path> p) { answers_.push_back(std::move(p)); }
  const std::vector<SaveDialogOptions>& SaveRequests() const { return save_requests_; }
  int OpenRequests() const { return open_requests_; }

 private:
  std::optional<std::filesystem::path> Next();

  Dispatcher& d_;
  std::deque<std::optional<std::filesystem::path>> answers_;
  std::vector<SaveDialogOptions> save_requests_;
  int open_requests_ = 0;
};

}  // namespace ZorvWeb::platform::sim
