#pragma once
// The end of a test that opened profiles in real Chromium: every browser closes, and the loop
// runs until the controls' environments are gone, their objects included, because they post to
// the fixture's dispatcher, which goes next.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "browser/edge_control.h"
#include "browser_fixture.h"
#include "tool/tool.h"

namespace ZorvWeb::testing {

// `also` is what else must hold before the loop stops (e.g. no browser process left).
inline bool CloseEveryProfile(Tool& tool, std::vector<EdgeControlPtr>& controls, BrowserFixture& f,
                              const std::function<bool()>& also = [] { return true; }) {
  std::vector<std::weak_ptr<platform::BrowserEnvironment>> envs;
  for (auto& c : controls) envs.push_back(c->Environment());
  tool.CloseAllBrowsers(true);
  controls.clear();
  return f.RunUntil(
      [&] {
        for (const auto& e : envs) {
          if (!e.expired()) return false;
        }
        return also();
      },
      std::chrono::seconds(30));
}

}  // namespace ZorvWeb::testing
