#pragma once
// The AI service's settings "ZorvWeb.AiWindow": the values of <app>/ZorvAIMsg/config.json the
// user may change, read from the file each time the window is shown and written back by the
// apply button. Every other key of the file is kept as it was read. Closing it only hides it
// until the program ends.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "windows/host_binding.h"

namespace ZorvWeb {

class Tool;
namespace platform {
class WindowHost;
}  // namespace platform

// What the window's controls hold.
struct AiWindowFields {
  static constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();
  int nThreads = -1;      // the selected item; -1 for none
  int n_gpu_layers = -1;  // the selected item; -1 for none
  // Number boxes; NaN for a box without a value.
  double nCtx = kEmpty;
  double maxContexts = kEmpty;
  double maxTokens = kEmpty;
  double temperature = kEmpty;
  double historyReserveTokens = kEmpty;
  std::string tsc;
  std::string qjhs;
  // The reply service's own settings, as text.
  std::string allowedOrigins;
  std::string replyUrl;
  std::string replyModel;
  std::string replyApiKey;
  std::string replyRules;
  std::string zhaofindReply;
};

class AiWindow {
 public:
  static constexpr int kWidth = 1200;
  static constexpr int kHeight = 800;
  // The items of the thread-count box and the tags of the GPU box, in item order.
  static constexpr std::array<const char*, 6> kThreadItems = {"4", "8", "12", "16", "24", "32"};
  static constexpr std::array<const char*, 2> kGpuLayerTags = {"-1", "0"};
  // The reply service's own keys, edited as text below the model's.
  static constexpr std::array<const char*, 6> kServiceKeys = {"allowedOrigins", "replyUrl",   "replyModel",
                                                             "replyApiKey",    "replyRules", "zhaofindReply"};
  static constexpr const char* kSaveFailed = "AI 设置没有保存：无法写入 ";

  AiWindow(Tool& tool, platform::WindowHost& host);
  ~AiWindow();
  AiWindow(const AiWindow&) = delete;
  AiWindow& operator=(const AiWindow&) = delete;

  // Stores whether a close really closes, then closes: only the program's exit passes true.
  void CloseWindow(bool exiting);
  // Shows the window with the file's values; a window already shown keeps what is typed.
  void Show();

  // file -> fields. A failure ends the load where it happens, silently: the fields set by
  // then keep their new values, the others their old ones.
  void LoadAiConfig();
  // fields -> file, over the object of the last load that could parse it. False, and the user
  // told, when the file was not written.
  bool SaveAiConfig();
  // The apply button: takes the pending edits, saves, and hides the window once it is saved.
  void Apply_Click();
  // First activation only: size, icon, centred in the work area.
  void Window_Activated();
  // The close request: true keeps the window (hidden).
  bool Window_Closed();

  std::string ConfigPath() const;
  AiWindowFields& Fields() { return fields_; }
  // The view refills its controls when a load changed the fields.
  std::function<void()> fields_changed;
  // The view puts what its controls hold into the fields; Apply runs it first.
  std::function<void()> commit_edits;

  // A number box's value cut toward zero to a 32-bit integer; none for NaN or beyond range.
  static std::optional<std::string> TruncatedInt(double value);
  // As printf "%f" writes it in the C locale (six decimals); none for NaN or infinity.
  static std::optional<std::string> FixedSix(double value);

 private:
  Tool& tool_;
  platform::WindowHost& host_;
  AiWindowFields fields_;
  boost::json::object base_;
  // The service keys' texts as the last load found them (none: absent or not a string).
  std::array<std::optional<std::string>, kServiceKeys.size()> loaded_service_;
  bool first_activation_ = true;
  HostBinding binding_;  // last: bound once the rest is made
};

}  // namespace ZorvWeb
