#include "app/exit_sequence.h"

#include <exception>

#include "platform/log.h"

namespace ZorvWeb {

std::vector<std::string> RunExitSteps(const std::vector<ExitStep>& steps) {
  std::vector<std::string> failed;
  for (const auto& step : steps) {
    if (!step.run) continue;
    try {
      step.run();
    } catch (const std::exception& e) {
      platform::LogError("app", "exit step " + step.name + " failed: " + e.what());
      failed.push_back(step.name);
    } catch (...) {
      platform::LogError("app", "exit step " + step.name + " failed");
      failed.push_back(step.name);
    }
  }
  return failed;
}

}  // namespace ZorvWeb
