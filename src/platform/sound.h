#pragma once
// Playing a sound file.

#include <string>

namespace ZorvWeb::platform {

class Sound {
 public:
  virtual ~Sound() = default;
  // Dispatcher thread; returns at once, the sound plays beside it. A missing or unreadable
  // file, or no sound device, plays nothing and reports nothing.
  virtual void Play(const std::string& path) = 0;
};

}  // namespace ZorvWeb::platform
