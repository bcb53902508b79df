#include "windows/scwin.h"

#include "platform/clipboard.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/window_host.h"
#include "tool/base64.h"
#include "tool/tool.h"
#include "windows/window_placement.h"

namespace ZorvWeb {

namespace {
bool Gone(const std::weak_ptr<bool>& alive) {
  const auto flag = alive.lock();
  return !flag || !*flag;
}
}  // namespace

SCwin::SCwin(Tool& tool, platform::WindowHost& host, platform::Clipboard& clipboard)
    : tool_(tool),
      host_(host),
      clipboard_(clipboard),
      binding_(
          host_, [this] { Window_Activated(); }, [this] { return Window_Closed(); }) {}

SCwin::~SCwin() {
  *alive_ = false;
}

void SCwin::CloseWindow(bool really) { binding_.Close(really); }

void SCwin::Show() { host_.Activate(); }

const DWiewModePtr& SCwin::mdWiewMode() const { return tool_.mdWiewMode; }

void SCwin::Window_Activated() {
  if (!first_activation_) return;
  first_activation_ = false;
  PlaceCentred(host_, tool_.GetExeDir(), kWidth, kHeight);
}

bool SCwin::Window_Closed() {
  if (binding_.ReallyClosing()) return false;
  if (!tool_.SaveDataFile()) platform::LogWarning("favorites", "the data file was not saved on hiding the favourites");
  host_.Hide();
  return true;
}

void SCwin::Add_Click() {
  if (title_.empty()) return;
  const auto items = tool_.mdWiewMode ? tool_.mdWiewMode->SCItems() : nullptr;
  if (!items) return;
  auto favorite = picture_mode_ ? DlistHstring::Make(title_, 1, pending_image_) : DlistHstring::Make(title_, 0, content_);
  picture_mode_ = false;
  title_.clear();
  content_.clear();
  items->Append(std::move(favorite));
  Changed();
  tool_.ShowMessageBox(kAdded, "提示", platform::kMbIconWarning);
}

void SCwin::Delete_Click() {
  const auto items = tool_.mdWiewMode ? tool_.mdWiewMode->SCItems() : nullptr;
  if (!items || items->Size() == 0 || selected_ < 0 || static_cast<std::size_t>(selected_) >= items->Size()) return;
  items->RemoveAt(static_cast<std::size_t>(selected_));
  selected_ = -1;
  Changed();
}

void SCwin::FavoritesList_SelectionChanged(std::int32_t selected) {
  selected_ = selected;
  const auto items = tool_.mdWiewMode ? tool_.mdWiewMode->SCItems() : nullptr;
  if (!items || selected < 0 || static_cast<std::size_t>(selected) >= items->Size()) return;
  const auto favorite = items->GetAt(static_cast<std::size_t>(selected));
  if (favorite->Index() != 0) {
    preview_text_.clear();
    Changed();
    ShowImage(favorite->Name2()).Detach();
  } else {
    preview_text_ = favorite->Name2();
    preview_image_.clear();
    Changed();
  }
}

bool SCwin::ContentBox_Paste() {
  if (!clipboard_.HasImage()) return false;
  PasteImage().Detach();
  picture_mode_ = true;
  Changed();
  return true;
}

void SCwin::RemoveImage_Click() {
  pasted_image_.clear();
  picture_mode_ = false;
  Changed();
}

bool SCwin::Showable(const std::vector<std::uint8_t>& bytes) const {
  if (bytes.empty()) return false;
  return !can_show_image || can_show_image(bytes);
}

platform::Task<void> SCwin::ShowImage(std::string base64) {
  auto bytes = DecodeBase64Strict(base64);
  // A stored text that is no picture keeps the preview as it was.
  if (!bytes || !Showable(*bytes)) co_return;
  preview_image_ = std::move(*bytes);
  Changed();
}

platform::Task<void> SCwin::PasteImage() {
  std::weak_ptr<bool> alive = alive_;
  auto bytes = co_await clipboard_.ReadImage();
  if (Gone(alive) || !Showable(bytes)) co_return;
  pending_image_ = EncodeBase64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  pasted_image_ = std::move(bytes);
  Changed();
}

}  // namespace ZorvWeb
