#pragma once
// The cookie window "ZorvWeb.CKwin" of one profile (the one at MyProperty in Items): imports a
// pasted cookie list or one downloaded from the cloud-cookie service, shows the profile's
// cookies (all, or those named in NamesBox), saves them as a cookie set and uploads them.
// Cloud requests run off the UI thread; their results come back to it, and none arrives once
// the window is gone. Closing it only hides it until the program ends.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/edge_control_model.h"
#include "platform/task.h"
#include "tool/cloud_cookies.h"
#include "windows/host_binding.h"

namespace ZorvWeb {

class Tool;
namespace platform {
class WindowHost;
}

class CKwin {
 public:
  static constexpr int kWidth = 1200;
  static constexpr int kHeight = 600;
  static constexpr const char* kTitleSuffix = "-导入导出";
  static constexpr const char* kImported = "导入成功！";
  static constexpr const char* kAdded = "添加成功！";
  static constexpr const char* kOverwriteQuestion = "此Ck名字已经存在，是否覆盖？";

  // `transport` replaces the HTTP client for the cloud requests (tests).
  CKwin(Tool& tool, platform::WindowHost& host, CloudCookieExchange::Transport transport = {});
  ~CKwin();
  CKwin(const CKwin&) = delete;
  CKwin& operator=(const CKwin&) = delete;

  // ---- ICKwin ----
  std::int32_t MyProperty() const { return position_; }
  void MyProperty(std::int32_t value) { position_ = value; }
  // Stores whether a close really closes, then closes: only the program's exit passes true.
  void CloseWindow(bool really);
  // The profile at MyProperty, or null when there is none.
  EdgeControlModelPtr MyModel() const;

  // What the profile manager calls: the window for the profile at `position`, shown and active.
  void ShowForProfile(std::int32_t position);

  // ---- the three boxes; `changed` runs after the window wrote one of them ----
  const std::string& InputBox() const { return input_; }
  void InputBox(std::string text) { input_ = std::move(text); }
  const std::string& OutputBox() const { return output_; }
  void OutputBox(std::string text);
  const std::string& NamesBox() const { return names_; }
  void NamesBox(std::string text) { names_ = std::move(text); }
  std::function<void()> changed;
  // Cloud requests on their way: the view shows that the window is busy.
  bool CloudBusy() const { return exchange_.Pending() > 0; }
  // Selects the main window's tab at a position among the live controls (-1: none).
  std::function<void(std::int32_t)> select_tab;

  // ---- handlers ----
  void Window_Activated();
  // The close request: true keeps the window (hidden).
  bool Window_Closed();
  void ImportCookies_Click();
  void ImportCloudCookies_Click();
  platform::Task<void> ExportCookies_Click();
  platform::Task<void> UploadCloudCookies_Click();
  platform::Task<void> SaveCookieSet_Click();
  platform::Task<void> ExportFilteredCookies_Click();

 private:
  // Puts a cookie list into the profile at `position` and its open browser, then tells how
  // many cookies went in, or why none did. A list that does not read changes nothing.
  platform::Task<void> ApplyImport(std::int32_t position, std::string list);
  // The profile's export into OutputBox; null (and nothing done) without a control, or when
  // the window is gone by the time the export is over.
  platform::Task<EdgeControlModelPtr> ExportIntoOutput();
  void Tell(const std::string& text, unsigned flags) const;
  void Changed() const {
    if (changed) changed();
  }

  Tool& tool_;
  platform::WindowHost& host_;
  std::int32_t position_ = 0;
  bool first_activation_ = true;
  std::string input_;
  std::string output_;
  std::string names_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  CloudCookieExchange exchange_;
  HostBinding binding_;  // last: bound once the rest is made
};

}  // namespace ZorvWeb
