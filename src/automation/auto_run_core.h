#pragma once
// What the customer finder and the shipping window share about the end of a run: the running
// flag, the question before a close, a stop that says why, and the delayed close that closes
// the page and the window and calls the owner back. Dispatcher thread only; made through
// std::make_shared, as pending waits keep the object alive.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/confirm_box.h"
#include "platform/dispatcher.h"
#include "platform/message_box.h"
#include "platform/task.h"

namespace ZorvWeb {

class AutoRunCore : public std::enable_shared_from_this<AutoRunCore> {
 public:
  static constexpr const char* kCloseText = "确定关闭？";
  static constexpr const char* kCloseCaption = "提示-确定后5秒自动关闭！";

  AutoRunCore(platform::Dispatcher& dispatcher, platform::ConfirmBox& confirm, platform::MessageBox& messages,
              std::string message_caption, std::chrono::milliseconds close_delay);
  virtual ~AutoRunCore() = default;
  AutoRunCore(const AutoRunCore&) = delete;
  AutoRunCore& operator=(const AutoRunCore&) = delete;

  bool Running = true;  // cleared only by CloseDelayed
  int TimeDivisor = 1;  // every wait is divided by this (tests over real pages shorten the run)

  // Kept for the delayed close (replaces an earlier one).
  void SetCloseCallback(std::function<void()> callback);
  // What the delayed close does to the window: stop and close its page, then close it.
  void SetWindowActions(std::function<void()> close_page, std::function<void()> close_window);

  // Ends the run at once and closes the window after the close delay; a second call only
  // ends the run.
  void CloseDelayed();
  // The close request: true keeps the window. While running it asks first (OK starts the
  // delayed close); once the run has ended it lets the close pass.
  bool Window_Closed();

  // Why the run stopped by itself, "" while it has not.
  const std::string& StopReason() const { return stop_reason_; }
  bool Closed() const { return closed_; }

 protected:
  // Waits `delay` (divided by TimeDivisor) on the dispatcher.
  platform::Delay Wait(std::chrono::milliseconds delay);
  // Ends a run that cannot go on: says why and closes the window.
  void Stall(std::string reason);
  // The page is let go, just before the window's own actions run.
  virtual void DropPage() = 0;

  platform::Dispatcher& dispatcher_;

 private:
  platform::Task<void> CloseLater();

  platform::ConfirmBox& confirm_;
  platform::MessageBox& messages_;
  std::string message_caption_;
  std::chrono::milliseconds close_delay_;
  std::function<void()> close_action_;
  std::function<void()> close_page_;
  std::function<void()> close_window_;
  bool closing_ = false;
  bool closed_ = false;
  bool asking_ = false;
  std::string stop_reason_;
};

}  // namespace ZorvWeb
