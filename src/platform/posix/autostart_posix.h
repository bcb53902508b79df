#pragma once
// Start with the session: the XDG autostart entry ZorvWeb.desktop in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).

#include <string>
#include <utility>

#include "platform/autostart.h"

namespace ZorvWeb::platform::posix {

class AutostartPosix final : public Autostart {
 public:
  // `folder` empty: the user's autostart folder, looked up on each call.
  explicit AutostartPosix(std::string folder = {}) : folder_(std::move(folder)) {}
  bool Set(bool on, const std::string& executable) override;
  bool IsSet() const override;
  std::string EntryPath() const;

 private:
  std::string folder_;
};

}  // namespace ZorvWeb::platform::posix
