#pragma once
// Records every dialog and answers it from a queue the test fills; an empty queue means the
// user dismisses it (None). The answer comes after a turn of the dispatcher, as a real one.

#include <deque>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/dispatcher.h"

namespace ZorvWeb::platform::sim {

struct ShownDialog {
  WindowHost* owner = nullptr;
  std::string content;
  std::string title;
  std::vector<std::string> buttons;
};

class SimDialogs final : public Dialogs {
 public:
  explicit SimDialogs(Dispatcher& d) : d_(d) {}

  Task<DialogResult> ShowDialog(WindowHost* owner, std::string content, std::string title,
                                std::vector<std::string> buttons) override {
    shown_.push_back({owner, content, title, buttons});
    DialogResult answer = DialogResult::None;
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    if (buttons.size() < 2) answer = DialogResult::None;
    co_await Yield(d_);
    co_return answer;
  }

  void Answer(DialogResult r) { answers_.push_back(r); }
  const std::vector<ShownDialog>& Shown() const { return shown_; }

 private:
  Dispatcher& d_;
  std::deque<DialogResult> answers_;
  std::vector<ShownDialog> shown_;
};

}  // namespace ZorvWeb::platform::sim
