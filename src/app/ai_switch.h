#pragma once
// The main window's switch for the local AI reply service: starts this installation's
// ZorvAIMsg, stops it, and says through the status light whether it runs.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace ZorvWeb {

class Tool;
namespace platform {
class Processes;
}

class AiSwitch {
 public:
  enum class Outcome {
    kStarted,       // spawned; the light is on (and goes off again if it ends at once)
    kStopped,       // the light is off and the service asked to end
    kNoConfig,      // no config.json: the user was told to install the AI edition
    kConfigUnread,  // config.json cannot be read, or holds no JSON object: nothing happens
    kStartFailed,   // the program could not be started: shown, the light stays off
  };

  // `set_light` paints the status light (true: running).
  AiSwitch(Tool& tool, platform::Processes& processes, std::function<void(bool running)> set_light);
  ~AiSwitch();
  AiSwitch(const AiSwitch&) = delete;
  AiSwitch& operator=(const AiSwitch&) = delete;

  // The button's Click: starts when stopped, stops when running.
  Outcome myButton4_Click();
  bool AiRunning() const { return running_; }

  std::string ConfigPath() const;
  std::string ProgramPath() const;
  // A service that ends this soon after its start did not come up (no program, port taken).
  static constexpr std::chrono::milliseconds kStartWatch{2000};
  static constexpr std::chrono::milliseconds kStartPoll{100};

 private:
  Outcome Start();
  void Stop();
  void Watch(int pid, int polls_left);

  Tool& tool_;
  platform::Processes& processes_;
  std::function<void(bool)> set_light_;
  bool running_ = false;
  int pid_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ZorvWeb
