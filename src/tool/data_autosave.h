#pragma once
// Saves the data file soon after the model changes, so a crash, `kill -9` or a lost display
// costs at most the last second of work. The save at exit stays; this one comes in between.

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/dwiew_mode.h"
#include "model/element_watches.h"
#include "model/observer_list.h"

namespace ZorvWeb {

namespace platform {
class Dispatcher;
}
class Tool;

class DataAutosave {
 public:
  using Digest = std::array<unsigned char, 32>;
  static constexpr std::chrono::milliseconds kDelay{1000};

  // Dispatcher thread. Watches `tool`'s model from now on; what it holds now counts as saved.
  // A change starts a wait of `delay`; every change within it joins the same save.
  DataAutosave(platform::Dispatcher& dispatcher, Tool& tool, std::chrono::milliseconds delay = kDelay);
  ~DataAutosave();
  DataAutosave(const DataAutosave&) = delete;
  DataAutosave& operator=(const DataAutosave&) = delete;

  // How many times the data file was written by this saver.
  std::size_t SavesWritten() const { return saves_; }
  // How many cookie-set and favourite watches were made; one per element those lists ever
  // held. Profiles take none: the saver hears them all through one model-wide list.
  std::size_t WatchesMade() const;

 private:
  void Watch();
  void ProfileChanged(const EdgeControlModel& profile, std::string_view name);
  bool Holds(const EdgeControlModel& profile);
  void Changed(const std::string& name);
  void Schedule();
  void Flush();

  platform::Dispatcher& dispatcher_;
  Tool& tool_;
  std::chrono::milliseconds delay_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // held weakly by the timer
  DWiewModePtr model_;
  // The document the data file is known to hold, by its SHA-256 digest: the document itself
  // would cost as much memory again as the whole model's text.
  std::optional<Digest> saved_;
  bool pending_ = false;
  std::size_t saves_ = 0;
  ScopedConnection model_watch_;
  ScopedConnection profiles_watch_;  // the list of profiles itself
  ScopedConnection profile_changes_;  // every profile's, to be sorted out by Holds
  // The watched profiles' addresses, sorted: eight bytes a profile where a handler on each
  // would cost over a hundred. Made again at the first question after the list changed.
  std::vector<const EdgeControlModel*> held_;
  bool held_stale_ = true;
  ElementWatches<DlistHstring> cookie_sets_;
  ElementWatches<DlistHstring> favourites_;
};

}  // namespace ZorvWeb
