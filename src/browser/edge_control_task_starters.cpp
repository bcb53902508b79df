// The four task starters of a control: each opens a new task window over the profile's own
// browser environment; none refuses a start while a task of its kind runs.

#include <string>

#include "browser/edge_control.h"
#include "model/jctext.h"
#include "platform/log.h"

namespace ZorvWeb {

namespace {

constexpr const char* kLog = "task";
constexpr const char* kCollectBusy = "正在采集";

struct TaskKind {
  const char* key;
  std::string (*script)(const Jctext&);
  const char* title;
};

const TaskKind& KindOf(ControlTask task) {
  static const TaskKind kinds[] = {
      {"CJKEY", [](const Jctext& j) { return std::string(j.JSall4()); }, "自动化采集产品给AI"},       // ControlTask::Collect
      {"ZDYRWKEY", [](const Jctext& j) { return std::string(j.JSall5()); }, "正在执行自动自定义任务"},  // ControlTask::CustomTask
      {"FHKEY", [](const Jctext& j) { return std::string(j.JSall2()); }, "正在执行自动点击发货任务"},   // ControlTask::AutoShipping
      {"DSKEY", [](const Jctext& j) { return std::string(j.JSall1()); }, "正在执行定时任务"},          // ControlTask::DailyTask
  };
  return kinds[static_cast<int>(task)];
}

}  // namespace

void EdgeControl::StartTask(ControlTask task) {
  const TaskKind& kind = KindOf(task);
  if (!services_.task_windows) {
    platform::LogWarning(kLog, std::string("no task windows in this program: ") + kind.title + " not started");
    return;
  }
  const std::shared_ptr<IOpenWindowZDH> window = services_.task_windows->MakeTaskWindow();
  if (!window) return;
  window->SetCloseCallback(TaskCloseCallback(task));
  const EdgeControlModelPtr profile = Profile();
  window->Activate();
  std::string script;
  if (profile) {
    if (const JctextPtr set = tool().FindJctext(profile->JSName())) script = kind.script(*set);
  }
  // The task page opens what the tab shows now, in the tab's own browser.
  if (!profile || !browser_ || !environment_ || browser_->IsClosed()) {
    window->Close();
    return;
  }
  window->Init(environment_, browser_->Source(), std::move(script), profile, kind.title, kind.key);
  ++running_tasks_[static_cast<int>(task)];
  if (task == ControlTask::Collect) CollectButtonContent(kCollectBusy);
}

void EdgeControl::Dscl() { StartTask(ControlTask::DailyTask); }
void EdgeControl::qudogaochuizifh() { StartTask(ControlTask::AutoShipping); }
void EdgeControl::Button_Click_5() { StartTask(ControlTask::Collect); }
void EdgeControl::mycaijisp_Click() { StartTask(ControlTask::CustomTask); }

}  // namespace ZorvWeb
