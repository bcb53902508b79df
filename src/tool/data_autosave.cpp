#include "tool/data_autosave.h"

#include <array>
#include <string_view>

#include "platform/dispatcher.h"
#include "tool/tool.h"

namespace ZorvWeb {
namespace {

// Properties that change while the program runs and are not part of the data file. The
// comparison of documents before a save catches any other change that stores nothing.
bool IsRuntimeOnly(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kNames = {"MsgC",    "IsOpen",  "ImageSource", "QDl",   "MColor",
                                                             "Cwidth",  "Cheight", "ItemsE",      "IsTel"};
  for (const auto n : kNames) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

DataAutosave::DataAutosave(platform::Dispatcher& dispatcher, Tool& tool, std::chrono::milliseconds delay)
    : dispatcher_(dispatcher), tool_(tool), delay_(delay) {
  Watch();
  saved_ = tool_.ToJson();
}

DataAutosave::~DataAutosave() = default;

void DataAutosave::Watch() {
  model_watches_.clear();
  model_ = tool_.mdWiewMode;
  if (!model_) return;
  model_watches_.emplace_back(model_->OnPropertyChanged([this](const std::string& name) { Changed(name); }));
  model_watches_.emplace_back(model_->Items()->OnVectorChanged([this](VectorChange, std::size_t) {
    WatchProfiles();
    Changed("Items");
  }));
  for (const auto* list : {&model_->CKItems(), &model_->SCItems()}) {
    model_watches_.emplace_back((*list)->OnVectorChanged([this](VectorChange, std::size_t) {
      WatchEntries();
      Changed("entries");
    }));
  }
  WatchProfiles();
  WatchEntries();
}

void DataAutosave::WatchProfiles() {
  profile_watches_.clear();
  for (const auto& p : *model_->Items()) {
    profile_watches_.emplace_back(p->OnPropertyChanged([this](const std::string& name) { Changed(name); }));
  }
}

void DataAutosave::WatchEntries() {
  entry_watches_.clear();
  for (const auto* list : {&model_->CKItems(), &model_->SCItems()}) {
    for (const auto& e : **list) {
      entry_watches_.emplace_back(e->OnPropertyChanged([this](const std::string& name) { Changed(name); }));
    }
  }
}

void DataAutosave::Changed(const std::string& name) {
  if (IsRuntimeOnly(name)) return;
  Schedule();
}

void DataAutosave::Schedule() {
  if (pending_) return;
  pending_ = true;
  dispatcher_.PostAfter(delay_, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) Flush();
  });
}

void DataAutosave::Flush() {
  pending_ = false;
  // A load applies member by member: wait for the whole of it.
  if (tool_.Loading()) {
    Schedule();
    return;
  }
  if (tool_.mdWiewMode != model_) Watch();
  std::string text = tool_.ToJson();
  if (text == saved_) return;
  // On failure the change stays unsaved; the next change, or the exit, tries again.
  if (!tool_.SaveDataFile(text)) return;
  saved_ = std::move(text);
  ++saves_;
}

}  // namespace ZorvWeb
