#pragma once
// Sound through the freedesktop sound library: it plays beside the UI thread and stays
// silent when there is no sound server or device.

#include <canberra.h>

#include <cstdint>

#include "platform/sound.h"

namespace ZorvWeb::platform::gtk {

class CanberraSound final : public Sound {
 public:
  CanberraSound();
  ~CanberraSound() override;
  CanberraSound(const CanberraSound&) = delete;
  CanberraSound& operator=(const CanberraSound&) = delete;
  void Play(const std::string& path) override;

 private:
  ca_context* context_ = nullptr;
  std::uint32_t next_id_ = 1;
};

}  // namespace ZorvWeb::platform::gtk
