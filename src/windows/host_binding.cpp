#include "windows/host_binding.h"

#include <utility>

#include "platform/window_host.h"

namespace ZorvWeb {

HostBinding::HostBinding(platform::WindowHost& host, std::function<void()> activated,
                         std::function<bool()> close_request)
    : host_(host), close_bound_(static_cast<bool>(close_request)) {
  host_.OnActivated(std::move(activated));
  if (close_bound_) host_.OnCloseRequest(std::move(close_request));
}

HostBinding::~HostBinding() { Unbind(); }

void HostBinding::Close(bool really) {
  really_close_ = really;
  host_.Close();
}

void HostBinding::Unbind() {
  if (!bound_) return;
  bound_ = false;
  host_.OnActivated({});
  if (close_bound_) host_.OnCloseRequest({});
}

}  // namespace ZorvWeb
