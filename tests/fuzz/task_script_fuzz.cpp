// Feeds arbitrary text to the task-script parser, checks the shape of what it builds, and runs
// the result against a simulated page in virtual time with a small step budget.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "automation/open_window_zdh.h"
#include "automation/sim_task_page.h"
#include "automation/utf8_text.h"
#include "platform/sim/sim_dispatcher.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsTrimmed(const std::string& s) {
  std::string copy = s;
  ZorvWeb::OpenWindowZDH::TrimLine(copy);
  return copy == s;
}

void CheckCommand(const ZorvWeb::TaskCommand& c, bool child) {
  Check(IsTrimmed(c.Cmd) && IsTrimmed(c.Text));
  Check(c.Cmd.find('|') == std::string::npos);
  Check(c.TextW == c.Text && ZorvWeb::ToValidUtf8(c.Text) == c.Text);
  Check(child ? (c.Cmd.size() >= 2 && c.Cmd[0] == 'L') : true);
  Check(c.Children.empty() || c.Cmd == "L");
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(c.Children.size()); ++k) {
    Check(c.Children.contains(k));
    CheckCommand(c.Children.at(k), true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono_literals;
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  ZorvWeb::platform::sim::SimDispatcher d;
  ZorvWeb::OpenWindowZDH window(d);
  window.ParseTaskScript(script);
  window.ApplyStepBudget();
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(window.Commands.size()); ++k) {
    Check(window.Commands.contains(k));
    CheckCommand(window.Commands.at(k), false);
  }

  // Small answers picked from the script text, so branches and item loops get exercised.
  ZorvWeb::SimTaskPage page(d, "https://market.test/");
  page.SetHandler([](std::string_view s) -> std::optional<ZorvWeb::SimScriptAnswer> {
    using ZorvWeb::SimScriptAnswer;
    if (s.find('[') != std::string_view::npos) {
      return SimScriptAnswer::Value(R"(["https://market.test/a",7,"file:///x"])");
    }
    if (s.find('!') != std::string_view::npos) return SimScriptAnswer::Fails();
    if (s.find('~') != std::string_view::npos) return SimScriptAnswer::Throws();
    return SimScriptAnswer::Value(s.size() % 2 ? "true" : "\"true\"");
  });
  if (window.StepLimit > 200) window.StepLimit = 200;
  window.Running = true;
  window.TaskKey = "CJKEY";
  bool closed = false;
  window.SetCloseHook([&] { closed = true; });
  auto run = window.RunTaskScript(page);
  // Waits can be up to 2^31 seconds each; virtual time makes them free.
  Check(d.RunUntil([&] { return closed; }, std::chrono::hours(24LL * 365 * 1000000)));
  Check(run.Done() && !window.Running);
  return 0;
}
