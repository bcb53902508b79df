#pragma once
// Records every question and keeps its answer for the test to give.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/confirm_box.h"

namespace ZorvWeb::platform::sim {

class SimConfirmBox final : public ConfirmBox {
 public:
  struct Question {
    std::string text;
    std::string caption;
  };

  void AskOkCancel(const std::string& text, const std::string& caption,
                   std::function<void(bool ok)> answer) override {
    asked_.push_back({text, caption});
    pending_.push_back(std::move(answer));
  }

  // Answers the oldest open question; false when none is open.
  bool Answer(bool ok) {
    if (pending_.empty()) return false;
    std::function<void(bool)> answer = std::move(pending_.front());
    pending_.erase(pending_.begin());
    answer(ok);
    return true;
  }

  const std::vector<Question>& Asked() const { return asked_; }
  std::size_t Open() const { return pending_.size(); }

 private:
  std::vector<Question> asked_;
  std::vector<std::function<void(bool)>> pending_;
};

}  // namespace ZorvWeb::platform::sim
