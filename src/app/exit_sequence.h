#pragma once
// The orderly exit as a list of named steps run in order. A step that fails is logged and
// the rest still run: above all the save of the data file, and the end of the helper
// processes, must not be skipped because an earlier window would not close.

#include <functional>
#include <string>
#include <vector>

namespace ZorvWeb {

struct ExitStep {
  std::string name;
  std::function<void()> run;
};

// Runs every step in order; returns the names of those that threw.
std::vector<std::string> RunExitSteps(const std::vector<ExitStep>& steps);

}  // namespace ZorvWeb
