#include "windows/zdh_window.h"

#include "platform/message_box.h"
#include "platform/window_host.h"
#include "tool/tool.h"
#include "windows/window_placement.h"

namespace ZorvWeb {

namespace {

// Position of the first set named exactly `name`, or the list's size.
std::size_t FindFirst(const ObservableVector<Jctext>& items, const std::string& name) {
  for (std::size_t i = 0; i < items.Size(); ++i) {
    if (items.GetAt(i)->JSName() == name) return i;
  }
  return items.Size();
}

}  // namespace

ZDHWindow::ZDHWindow(Tool& tool, platform::WindowHost& host)
    : tool_(tool),
      host_(host),
      binding_(
          host_, [this] { Window_Activated(); }, [this] { return Window_Closed(); }) {}

ZDHWindow::~ZDHWindow() {}

const DWiewModePtr& ZDHWindow::mdWiewMode() const { return tool_.mdWiewMode; }

void ZDHWindow::CloseWindow(bool exiting) { binding_.Close(exiting); }

void ZDHWindow::Show() { host_.Activate(); }

void ZDHWindow::Select_Click(const std::string& name) {
  const auto& items = *tool_.mdWiewMode->JctextItems();
  const std::size_t at = FindFirst(items, name);
  if (at == items.Size()) return;
  tool_.mdWiewMode->Jctexto(items.GetAt(at)->Clone());
}

bool ZDHWindow::Save_Click() {
  if (commit_edits) commit_edits();
  auto& items = *tool_.mdWiewMode->JctextItems();
  const JctextPtr& edited = tool_.mdWiewMode->Jctexto();
  const std::size_t at = FindFirst(items, edited->JSName());
  if (at < items.Size()) items.RemoveAt(at);
  items.Append(edited->Clone());
  if (tool_.SaveJsd()) return true;
  tool_.ShowMessageBox(kSaveFailed + tool_.GetExeDir() + "/js.d", "提示", platform::kMbIconError);
  return false;
}

void ZDHWindow::Delete_Click(const std::string& name) {
  auto& items = *tool_.mdWiewMode->JctextItems();
  const std::size_t at = FindFirst(items, name);
  if (at < items.Size()) items.RemoveAt(at);
}

void ZDHWindow::Window_Activated() {
  if (!first_activation_) return;
  first_activation_ = false;
  PlaceCentred(host_, tool_.GetExeDir(), kWidth, kHeight);
}

bool ZDHWindow::Window_Closed() { return HideUnlessReallyClosing(host_, binding_.ReallyClosing()); }

}  // namespace ZorvWeb
