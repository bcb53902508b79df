#include "automation/auto_run_core.h"

#include <utility>

namespace ZorvWeb {

AutoRunCore::AutoRunCore(platform::Dispatcher& dispatcher, platform::ConfirmBox& confirm,
                         platform::MessageBox& messages, std::string message_caption,
                         std::chrono::milliseconds close_delay)
    : dispatcher_(dispatcher),
      confirm_(confirm),
      messages_(messages),
      message_caption_(std::move(message_caption)),
      close_delay_(close_delay) {}

void AutoRunCore::SetCloseCallback(std::function<void()> callback) { close_action_ = std::move(callback); }

void AutoRunCore::SetWindowActions(std::function<void()> close_page, std::function<void()> close_window) {
  close_page_ = std::move(close_page);
  close_window_ = std::move(close_window);
}

platform::Delay AutoRunCore::Wait(std::chrono::milliseconds delay) {
  return platform::Delay(dispatcher_, delay / TimeDivisor);
}

void AutoRunCore::Stall(std::string reason) {
  if (!Running) return;
  stop_reason_ = std::move(reason);
  messages_.Show(stop_reason_, message_caption_, platform::kMbIconInformation);
  CloseDelayed();
}

void AutoRunCore::CloseDelayed() {
  Running = false;
  if (closing_) return;
  closing_ = true;
  CloseLater().Detach();
}

platform::Task<void> AutoRunCore::CloseLater() {
  const auto self = shared_from_this();
  co_await Wait(close_delay_);
  DropPage();
  if (close_page_) close_page_();
  if (close_action_) close_action_();
  closed_ = true;
  if (close_window_) close_window_();
}

bool AutoRunCore::Window_Closed() {
  if (!Running) return false;
  if (!asking_) {
    asking_ = true;
    confirm_.AskOkCancel(kCloseText, kCloseCaption, [weak = weak_from_this()](bool ok) {
      const auto self = weak.lock();
      if (!self) return;
      self->asking_ = false;
      if (ok) self->CloseDelayed();
    });
  }
  return true;
}

}  // namespace ZorvWeb
