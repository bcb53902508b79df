#include "tool/data_autosave.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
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

// Nothing when the digest cannot be made; such a document never counts as already saved.
std::optional<DataAutosave::Digest> DigestOf(std::string_view text) {
  DataAutosave::Digest digest{};
  unsigned int size = 0;
  if (::EVP_Digest(text.data(), text.size(), digest.data(), &size, ::EVP_sha256(), nullptr) != 1 ||
      size != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace

DataAutosave::DataAutosave(platform::Dispatcher& dispatcher, Tool& tool, std::chrono::milliseconds delay)
    : dispatcher_(dispatcher), tool_(tool), delay_(delay) {
  Watch();
  profile_changes_ = EdgeControlModel::OnAnyProfileChanged(
      [this](const EdgeControlModel& profile, std::string_view name) { ProfileChanged(profile, name); });
  saved_ = DigestOf(tool_.ToJson());
}

DataAutosave::~DataAutosave() = default;

void DataAutosave::Watch() {
  model_watch_.Disconnect();
  profiles_watch_.Disconnect();
  held_stale_ = true;
  cookie_sets_.Stop();
  favourites_.Stop();
  model_ = tool_.mdWiewMode;
  if (!model_) return;
  const auto changed = [this](const std::string& name) { Changed(name); };
  model_watch_ = model_->OnPropertyChanged(changed);
  if (const auto& items = model_->Items()) {
    profiles_watch_ = items->OnVectorChanged([this](VectorChange, std::size_t) {
      held_stale_ = true;
      Changed("Items");
    });
  }
  const auto entries = [this](VectorChange, std::size_t) { Changed("entries"); };
  cookie_sets_.Watch(model_->CKItems(), changed, entries);
  favourites_.Watch(model_->SCItems(), changed, entries);
}

void DataAutosave::ProfileChanged(const EdgeControlModel& profile, std::string_view name) {
  if (!IsRuntimeOnly(name) && Holds(profile)) Schedule();
}

bool DataAutosave::Holds(const EdgeControlModel& profile) {
  if (!model_ || !model_->Items()) return false;
  const auto& items = *model_->Items();
  // A profile's Index is its position, unless the list is being rearranged.
  const auto at = static_cast<std::size_t>(profile.Index());
  if (profile.Index() >= 0 && at < items.Size() && items.GetAt(at).get() == &profile) return true;
  // Profiles being read from a file raise before they join a list: never a walk of it each.
  if (held_stale_) {
    std::vector<const EdgeControlModel*> held;
    held.reserve(items.Size());
    for (const auto& p : items) held.push_back(p.get());
    std::sort(held.begin(), held.end(), std::less<>());
    held_ = std::move(held);
    held_stale_ = false;
  }
  return std::binary_search(held_.begin(), held_.end(), &profile, std::less<>());
}

std::size_t DataAutosave::WatchesMade() const {
  return cookie_sets_.ConnectionsMade() + favourites_.ConnectionsMade();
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
  const auto digest = DigestOf(text);
  if (digest && digest == saved_) return;
  // On failure the change stays unsaved; the next change, or the exit, tries again.
  if (!tool_.SaveDataFile(text)) return;
  saved_ = digest;
  ++saves_;
}

}  // namespace ZorvWeb
