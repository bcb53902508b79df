#pragma once
// A tool window's hold on its host: the host's activation and close request go to the
// window's handlers while this lives (a window declares it last, so it is bound once the rest
// is made and let go before the rest goes), and a close says whether it is the program's exit.

#include <functional>

namespace ZorvWeb {

namespace platform {
class WindowHost;
}  // namespace platform

class HostBinding {
 public:
  // An empty `close_request` leaves the host's close request alone.
  HostBinding(platform::WindowHost& host, std::function<void()> activated, std::function<bool()> close_request = {});
  ~HostBinding();
  HostBinding(const HostBinding&) = delete;
  HostBinding& operator=(const HostBinding&) = delete;

  // Stores whether this close really closes (only the program's exit passes true), then closes.
  void Close(bool really);
  bool ReallyClosing() const { return really_close_; }
  // Lets go of the host ahead of the destructor; once only.
  void Unbind();

 private:
  platform::WindowHost& host_;
  bool bound_ = true;
  bool close_bound_ = false;
  bool really_close_ = false;
};

}  // namespace ZorvWeb
