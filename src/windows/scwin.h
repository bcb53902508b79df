#pragma once
// The favourites window "ZorvWeb.SCwin": text snippets and pictures kept in SCItems for the
// chats. A favourite is added from a title and the typed text, or, in picture mode, the
// picture pasted from the clipboard (its bytes as Base64, never decoded or encoded again
// here); favourites are previewed and deleted. Closing it hides it and saves the data file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/dwiew_mode.h"
#include "platform/task.h"
#include "windows/host_binding.h"

namespace ZorvWeb {

class Tool;
namespace platform {
class Clipboard;
class WindowHost;
}  // namespace platform

class SCwin {
 public:
  static constexpr int kWidth = 880;
  static constexpr int kHeight = 480;
  static constexpr const char* kAdded = "添加成功！";

  SCwin(Tool& tool, platform::WindowHost& host, platform::Clipboard& clipboard);
  ~SCwin();
  SCwin(const SCwin&) = delete;
  SCwin& operator=(const SCwin&) = delete;

  // ---- ISCwin ----
  void CloseWindow(bool really);
  // Shows the window and gives it the focus (the main window's favourites button).
  void Show();
  std::int32_t MyProperty() const { return 0; }
  void MyProperty(std::int32_t) {}
  const DWiewModePtr& mdWiewMode() const;

  // ---- state the view shows; `changed` runs after the window changed any of it ----
  const std::string& TitleBox() const { return title_; }
  void TitleBox(std::string text) { title_ = std::move(text); }
  const std::string& ContentBox() const { return content_; }
  void ContentBox(std::string text) { content_ = std::move(text); }
  // Picture mode: the pasted picture is shown in place of the content box.
  bool PictureMode() const { return picture_mode_; }
  const std::string& PendingImage() const { return pending_image_; }
  // The picture shown as pasted (empty: none), and the preview of the selected favourite.
  const std::vector<std::uint8_t>& PastedImage() const { return pasted_image_; }
  const std::string& PreviewText() const { return preview_text_; }
  const std::vector<std::uint8_t>& PreviewImage() const { return preview_image_; }
  // Position selected in FavoritesList, -1 for none.
  std::int32_t Selected() const { return selected_; }
  std::function<void()> changed;
  // Whether the view could draw these bytes as a picture; one it cannot keeps the preview as
  // it was. Unset: every non-empty byte string counts.
  std::function<bool(const std::vector<std::uint8_t>&)> can_show_image;

  // ---- handlers ----
  void Window_Activated();
  // The close request: true keeps the window (hidden, the data file saved).
  bool Window_Closed();
  void Add_Click();
  void Delete_Click();
  void FavoritesList_SelectionChanged(std::int32_t selected);
  // A paste into the content box: true when it was a picture and the box must not paste.
  bool ContentBox_Paste();
  void RemoveImage_Click();

  platform::Task<void> ShowImage(std::string base64);
  platform::Task<void> PasteImage();

 private:
  void Changed() const {
    if (changed) changed();
  }
  bool Showable(const std::vector<std::uint8_t>& bytes) const;

  Tool& tool_;
  platform::WindowHost& host_;
  platform::Clipboard& clipboard_;
  bool first_activation_ = true;
  std::string title_;
  std::string content_;
  bool picture_mode_ = false;
  std::string pending_image_;
  std::vector<std::uint8_t> pasted_image_;
  std::string preview_text_;
  std::vector<std::uint8_t> preview_image_;
  std::int32_t selected_ = -1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HostBinding binding_;  // last: bound once the rest is made
};

}  // namespace ZorvWeb
