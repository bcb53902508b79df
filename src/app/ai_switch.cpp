#include "app/ai_switch.h"

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/dispatcher.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/processes.h"
#include "tool/tool.h"

namespace ZorvWeb {

namespace {

constexpr const char* kNotInstalled = "未下载Rovka浏览器AI版！请下载覆盖安装即可！";
constexpr const char* kStartFailed = "AI服务启动失败！请检查AI版是否完整安装，或端口9066是否已被占用。";

}  // namespace

AiSwitch::AiSwitch(Tool& tool, platform::Processes& processes, std::function<void(bool)> set_light)
    : tool_(tool), processes_(processes), set_light_(std::move(set_light)) {}

AiSwitch::~AiSwitch() { *alive_ = false; }

std::string AiSwitch::ConfigPath() const { return tool_.GetExeDir() + "/ZorvAIMsg/config.json"; }

std::string AiSwitch::ProgramPath() const { return tool_.GetExeDir() + "/ZorvAIMsg/ALL/ZorvAIMsg"; }

AiSwitch::Outcome AiSwitch::myButton4_Click() {
  if (!running_) return Start();
  Stop();
  return Outcome::kStopped;
}

AiSwitch::Outcome AiSwitch::Start() {
  const std::string config = ConfigPath();
  std::error_code ec;
  const auto status = std::filesystem::status(config, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    // Neither there nor missing (no permission on the folder): the same as unreadable.
    platform::LogWarning("ai", "cannot look at " + config + ": " + ec.message());
    return Outcome::kConfigUnread;
  }
  if (!std::filesystem::is_regular_file(status)) {
    if (tool_.services.message_box) tool_.services.message_box->ShowBlocking(kNotInstalled, "警告！", platform::kMbIconQuestion);
    return Outcome::kNoConfig;
  }
  std::ifstream in(config, std::ios::binary);
  if (!in) return Outcome::kConfigUnread;
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  boost::system::error_code jec;
  const boost::json::value root = boost::json::parse(text, jec);
  if (jec || !root.is_object()) return Outcome::kConfigUnread;

  platform::SpawnRequest request;
  request.executable = ProgramPath();
  const platform::SpawnResult result = processes_.Spawn(request);
  if (result.pid == 0) {
    platform::LogWarning("ai", "cannot start " + request.executable + ": " + std::error_code(result.error, std::generic_category()).message());
    tool_.ShowMessageBox(kStartFailed, "提示", platform::kMbIconError);
    return Outcome::kStartFailed;
  }
  pid_ = result.pid;
  running_ = true;
  if (set_light_) set_light_(true);
  Watch(pid_, static_cast<int>(kStartWatch / kStartPoll));
  return Outcome::kStarted;
}

void AiSwitch::Watch(int pid, int polls_left) {
  if (polls_left <= 0 || !tool_.services.dispatcher) return;
  std::weak_ptr<bool> alive = alive_;
  tool_.services.dispatcher->PostAfter(kStartPoll, [this, alive, pid, polls_left] {
    const auto flag = alive.lock();
    if (!flag || !*flag || pid != pid_ || !running_) return;
    if (const auto code = processes_.ExitCode(pid)) {
      // It ended right after its start: it is not running, whatever the switch thought.
      platform::LogWarning("ai", "the AI service ended at once with " + std::to_string(*code));
      running_ = false;
      pid_ = 0;
      if (set_light_) set_light_(false);
      tool_.ShowMessageBox(kStartFailed, "提示", platform::kMbIconError);
      return;
    }
    Watch(pid, polls_left - 1);
  });
}

void AiSwitch::Stop() {
  if (set_light_) set_light_(false);
  if (pid_ != 0) processes_.TerminateInBackground(pid_);
  // Also a copy of this installation's service left from an earlier run; never another's.
  processes_.TerminateAllOf(ProgramPath());
  pid_ = 0;
  running_ = false;
}

}  // namespace ZorvWeb
