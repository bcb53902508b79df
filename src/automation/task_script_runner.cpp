// The task-script interpreter: walks the command map against a page.

#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "automation/open_window_zdh.h"
#include "automation/task_address.h"

namespace ZorvWeb {
namespace {

using platform::Delay;
using platform::Task;
using std::chrono::seconds;

constexpr seconds kStartWait{4};

// A result is true only as the four characters of the JSON text: not "true" in quotes, not 1.
bool IsTrue(const std::optional<std::string>& result) { return result && *result == "true"; }

// Commands after which the run goes straight on, whatever their N says.
bool SkipsWait(const std::string& cmd) { return cmd == "G" || cmd == "RF" || cmd == "RT" || cmd == "T"; }

// The page queue item as a string; nullopt when the page's JSON text is no JSON string.
std::optional<std::string> ItemString(const std::string& json) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(json, ec);
  if (ec || !value.is_string()) return std::nullopt;
  return std::string(value.get_string());
}

// How often a wait for the page looks at Running.
constexpr std::chrono::milliseconds kRunningPoll{100};

// One page call raced against the run being stopped; whichever ends first sets `woken`.
struct PageWait {
  explicit PageWait(platform::Dispatcher& d) : woken(d) {}
  std::optional<std::string> answer;
  platform::Promise<bool> woken;
};

Task<void> ForwardAnswer(Task<std::optional<std::string>> call, std::shared_ptr<PageWait> wait) {
  std::optional<std::string> answer = co_await call;
  if (wait->woken.IsSet()) co_return;  // the run stopped first
  wait->answer = std::move(answer);
  wait->woken.Set(true);
}

// `running` is read only while the wait is open, that is while the run still waits on it.
Task<void> WatchRunning(platform::Dispatcher& d, const bool& running, std::shared_ptr<PageWait> wait) {
  for (;;) {
    if (wait->woken.IsSet()) co_return;
    if (!running) {
      wait->woken.Set(false);
      co_return;
    }
    co_await Delay(d, kRunningPoll);
  }
}

}  // namespace

Task<std::optional<std::string>> OpenWindowZDH::RunScript(TaskPage& page, std::string script) {
  Task<std::optional<std::string>> call = page.RunScript(std::move(script));
  if (call.Done()) co_return call.Result();
  // A page that never answers (an endless script, a browser that stopped) must not keep a
  // run alive that the window has asked to stop.
  auto wait = std::make_shared<PageWait>(dispatcher_);
  ForwardAnswer(std::move(call), wait).Detach();
  WatchRunning(dispatcher_, Running, wait).Detach();
  if (!co_await wait->woken.GetFuture()) co_return std::nullopt;
  co_return std::move(wait->answer);
}

Task<void> OpenWindowZDH::RunTaskScript(TaskPage& page) {
  try {
    co_await RunCommands(page);
  } catch (...) {
    // Whatever went wrong, the run is over and the window must still close.
  }
  CloseDelayed();
}

Task<void> OpenWindowZDH::RunCommands(TaskPage& page) {
  co_await Delay(dispatcher_, kStartWait);
  // Signed and wide: a jump to key 0 sets it to -1 just before it is counted up.
  std::int64_t index = 0;
  while (index < static_cast<std::int64_t>(Commands.size()) && Running && StepCount < StepLimit) {
    auto found = Commands.find(static_cast<std::int32_t>(index));
    if (found == Commands.end()) {  // a gap costs no step
      ++index;
      continue;
    }
    const TaskCommand& command = found->second;
    const std::string& cmd = command.Cmd;
    const auto jump = [&] {
      if (Commands.contains(command.N)) index = std::int64_t{command.N} - 1;
    };

    if (cmd == "O") {
      if (!IsNavigableAddress(command.TextW) || !page.Navigate(command.TextW)) co_return;
    } else if (cmd == "J") {
      if (!co_await RunScript(page, command.TextW)) co_return;
    } else if (cmd == "RT" || cmd == "RF") {
      const std::optional<std::string> result = co_await RunScript(page, command.TextW);
      if (!result) co_return;
      if (IsTrue(result) == (cmd == "RT")) jump();
    } else if (cmd == "RB") {
      const std::optional<std::string> result = co_await RunScript(page, command.TextW);
      if (!IsTrue(result)) co_return;  // also when the call failed: the run ends either way
    } else if (cmd == "L") {
      // Exactly this text: no blank after the comma, no semicolon.
      const std::string fill = "vrelk_SaveItemList('" + TaskKey + "'," +
                               boost::json::serialize(boost::json::string_view(command.TextW)) + ")";
      if (!co_await RunScript(page, fill)) co_return;
      if (co_await RunItemLoop(page, command) == Outcome::Stop) co_return;
    } else if (cmd == "G") {
      jump();
    }
    // "T" and every unknown name do nothing here, but the unknown ones still wait below.

    if (command.N > 0 && !SkipsWait(cmd)) {
      co_await Delay(dispatcher_, seconds(command.N));
    } else {
      // A loop of commands that never wait (G|0 under T|-1) would otherwise hold the UI
      // thread for good, and with it the close request that is meant to end the run.
      co_await platform::Yield(dispatcher_);
    }
    ++StepCount;
    ++index;
  }
}

Task<OpenWindowZDH::Outcome> OpenWindowZDH::RunItemLoop(TaskPage& page, const TaskCommand& command) {
  const std::string read = "vrelk_ReadOneItem('" + TaskKey + "');";
  // Only the running flag is checked per item: the step budget may be passed inside the loop.
  while (Running) {
    const std::optional<std::string> item = co_await RunScript(page, read);
    if (!item) co_return Outcome::Stop;
    if (item->empty() || *item == "null") break;
    const auto count = static_cast<std::int32_t>(command.Children.size());
    for (std::int32_t m = 0; m < count; ++m) {
      auto found = command.Children.find(m);
      if (found == command.Children.end()) continue;
      const TaskCommand& child = found->second;
      // Read afresh for every child, so an item that is no JSON string fails at any child.
      const std::optional<std::string> value = ItemString(*item);
      if (!value) co_return Outcome::Stop;
      if (child.Cmd == "LO") {
        // The page chose this address: only the web is allowed.
        if (!IsWebAddress(*value) || !page.Navigate(*value)) co_return Outcome::Stop;
      } else if (child.Cmd == "LJ") {
        if (!co_await RunScript(page, child.TextW)) co_return Outcome::Stop;
      }
      if (child.N > 0) co_await Delay(dispatcher_, seconds(child.N));
      ++StepCount;
    }
  }
  co_return Outcome::GoOn;
}

}  // namespace ZorvWeb
