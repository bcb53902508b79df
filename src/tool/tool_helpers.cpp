#include <random>

#include "platform/dispatcher.h"
#include "platform/file_picker.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "tool/file_store.h"
#include "tool/tool.h"

namespace ZorvWeb {

void Tool::ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  if (services.message_box) {
    services.message_box->Show(text, caption, flags);
  } else {
    platform::LogWarning("ui", caption + ": " + text);
  }
}

void Tool::OpenText(std::function<void(const std::string& text)> done) {
  if (!services.file_picker) return;
  services.file_picker->PickOpenText([done = std::move(done)](std::optional<std::filesystem::path> path) {
    if (!path) return;
    // The raw bytes, so that a byte-order mark can say how to read them.
    bool ok = false;
    const std::string bytes = ReadWholeFile(path->string(), &ok);
    if (!ok) {
      platform::LogWarning("file", "cannot read " + path->string());
      return;
    }
    done(DecodeTextFile(bytes));
  });
}

void Tool::DownText(const std::string& text) {
  if (!services.file_picker) return;
  services.file_picker->PickSaveText({"0", "Text File", ".txt"},
                                     [text](std::optional<std::filesystem::path> path) {
                                       if (!path) return;
                                       if (!WriteFileText(path->string(), text)) {
                                         platform::LogWarning("file", "cannot write " + path->string());
                                       }
                                     });
}

std::int32_t Tool::RandomInt(std::int32_t min, std::int32_t max) {
  if (min > max) std::swap(min, max);
  std::random_device device;
  std::mt19937 gen(device());
  return std::uniform_int_distribution<std::int32_t>(min, max)(gen);
}

std::string Tool::ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::string out = text;
  std::size_t pos = 0;
  while ((pos = out.find(from, pos)) != std::string::npos) {
    out.replace(pos, from.size(), to);
    pos += to.size();  // what was inserted is never searched again
  }
  return out;
}

std::unordered_set<std::string> Tool::SplitToSet(const std::string& text) {
  std::unordered_set<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t bar = text.find('|', start);
    const std::size_t end = bar == std::string::npos ? text.size() : bar;
    if (end > start) out.insert(text.substr(start, end - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

}  // namespace ZorvWeb
