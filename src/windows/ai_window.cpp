#include "windows/ai_window.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>

#include "aiservice/ai_config.h"
#include "platform/message_box.h"
#include "platform/window_host.h"
#include "tool/tool.h"
#include "windows/window_placement.h"

namespace ZorvWeb {

namespace json = boost::json;

namespace {

std::string* ServiceField(AiWindowFields& f, std::size_t i) {
  std::string* fields[] = {&f.allowedOrigins, &f.replyUrl, &f.replyModel, &f.replyApiKey, &f.replyRules, &f.zhaofindReply};
  return fields[i];
}

int ThreadItem(int threads) {
  for (std::size_t i = 0; i < AiWindow::kThreadItems.size(); ++i) {
    if (std::to_string(threads) == AiWindow::kThreadItems[i]) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

AiWindow::AiWindow(Tool& tool, platform::WindowHost& host)
    : tool_(tool),
      host_(host),
      binding_(
          host_, [this] { Window_Activated(); }, [this] { return Window_Closed(); }) {}

AiWindow::~AiWindow() {}

std::string AiWindow::ConfigPath() const { return tool_.GetExeDir() + "/ZorvAIMsg/config.json"; }

void AiWindow::CloseWindow(bool exiting) { binding_.Close(exiting); }

void AiWindow::Show() {
  // Loading on every activation would throw typed values away whenever the focus moves.
  if (!host_.IsVisible()) LoadAiConfig();
  host_.Activate();
}

void AiWindow::LoadAiConfig() {
  boost::system::error_code ec;
  json::value root = json::parse(Tool::ReadFileText(ConfigPath()), ec);
  if (ec || !root.is_object()) return;
  base_ = std::move(root.as_object());

  // In the reading order; the first value that is not a string, or not a number where one
  // is read, ends it. An absent key leaves its field alone.
  const json::object& o = base_;
  bool going = true;
  auto step = [&](const char* key, auto&& apply) {
    if (!going) return;
    const json::value* v = o.if_contains(key);
    if (v && (!v->is_string() || !apply(std::string_view(v->as_string())))) going = false;
  };
  auto integer = [](auto&& set) {
    return [set](std::string_view text) {
      const auto v = aiservice::ReadLeadingInt(text);
      if (v) set(*v);
      return v.has_value();
    };
  };
  auto number = [&](double& field) { return integer([&field](int v) { field = v; }); };
  auto text = [](std::string& field) {
    return [&field](std::string_view t) {
      field = t;
      return true;
    };
  };
  step("nThreads", integer([this](int v) { fields_.nThreads = ThreadItem(v); }));
  step("n_gpu_layers", integer([this](int v) { fields_.n_gpu_layers = v == -1 ? 0 : 1; }));
  step("nCtx", number(fields_.nCtx));
  step("maxContexts", number(fields_.maxContexts));
  step("maxTokens", number(fields_.maxTokens));
  step("temperature", [this](std::string_view t) {
    const auto v = aiservice::ReadLeadingDouble(t);  // NaN and infinity are no value
    if (v) fields_.temperature = *v;
    return v.has_value();
  });
  step("historyReserveTokens", number(fields_.historyReserveTokens));
  step("tsc", text(fields_.tsc));
  step("qjhs", text(fields_.qjhs));
  // The service's own keys are texts each on its own: a bad model value does not hide them.
  for (std::size_t i = 0; i < kServiceKeys.size(); ++i) {
    const json::value* v = o.if_contains(kServiceKeys[i]);
    loaded_service_[i].reset();
    if (v && v->is_string()) {
      loaded_service_[i] = std::string(v->as_string());
      *ServiceField(fields_, i) = *loaded_service_[i];
    } else {
      ServiceField(fields_, i)->clear();
    }
  }
  if (fields_changed) fields_changed();
}

std::optional<std::string> AiWindow::TruncatedInt(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double cut = std::trunc(value);
  if (cut < std::numeric_limits<std::int32_t>::min() || cut > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return std::to_string(static_cast<std::int32_t>(cut));
}

std::optional<std::string> AiWindow::FixedSix(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[400];  // the largest double has 309 digits before the point
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (ec != std::errc()) return std::nullopt;
  return std::string(buffer, end);
}

bool AiWindow::SaveAiConfig() {
  json::object o = base_;
  const int threads = fields_.nThreads;
  o["nThreads"] = threads >= 0 && threads < 5 ? kThreadItems[static_cast<std::size_t>(threads)] : "32";
  if (fields_.n_gpu_layers >= 0 && static_cast<std::size_t>(fields_.n_gpu_layers) < kGpuLayerTags.size()) {
    o["n_gpu_layers"] = kGpuLayerTags[static_cast<std::size_t>(fields_.n_gpu_layers)];
  }
  // A box without a usable number leaves its key as it was read.
  auto set = [&](const char* key, const std::optional<std::string>& text) {
    if (text) o[key] = *text;
  };
  set("nCtx", TruncatedInt(fields_.nCtx));
  set("maxContexts", TruncatedInt(fields_.maxContexts));
  set("maxTokens", TruncatedInt(fields_.maxTokens));
  set("temperature", FixedSix(fields_.temperature));
  o["tsc"] = fields_.tsc;
  o["qjhs"] = fields_.qjhs;
  set("historyReserveTokens", TruncatedInt(fields_.historyReserveTokens));
  // Only a service key the user changed is written.
  for (std::size_t i = 0; i < kServiceKeys.size(); ++i) {
    const std::string& text = *ServiceField(fields_, i);
    if (loaded_service_[i] ? text != *loaded_service_[i] : !text.empty()) o[kServiceKeys[i]] = text;
  }
  if (!Tool::WriteFileText(ConfigPath(), json::serialize(o))) {
    tool_.ShowMessageBox(kSaveFailed + ConfigPath(), "提示", platform::kMbIconError);
    return false;
  }
  base_ = std::move(o);
  for (std::size_t i = 0; i < kServiceKeys.size(); ++i) {
    if (const json::value* v = base_.if_contains(kServiceKeys[i]); v && v->is_string()) {
      loaded_service_[i] = std::string(v->as_string());
    }
  }
  return true;
}

void AiWindow::Apply_Click() {
  if (commit_edits) commit_edits();
  if (SaveAiConfig()) host_.Hide();
}

void AiWindow::Window_Activated() {
  if (!first_activation_) return;
  first_activation_ = false;
  PlaceCentred(host_, tool_.GetExeDir(), kWidth, kHeight);
}

bool AiWindow::Window_Closed() { return HideUnlessReallyClosing(host_, binding_.ReallyClosing()); }

}  // namespace ZorvWeb
