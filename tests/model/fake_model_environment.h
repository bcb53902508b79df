/*
 * Stands in for the model's surroundings with public fields that a test sets, and logs the names a
 * model raises. Building a FakeModelEnvironment installs it and destroying it installs null, so it
 * must live as long as the models that use it, and two should not overlap. Its answers come from
 * the fields at the time of the call.
 */
#pragma once
// A model environment a test controls: the view model, default user agents, icons and time.

#include <string>
#include <vector>

#include "model/dwiew_mode.h"
#include "model/model_environment.h"
#include "model/observer_list.h"

namespace ZorvWeb::testing {

class FakeModelEnvironment : public ModelEnvironment {
 public:
  FakeModelEnvironment() { SetModelEnvironment(this); }
  ~FakeModelEnvironment() override { SetModelEnvironment(nullptr); }

  std::shared_ptr<DWiewMode> CurrentViewModel() override { return view_model; }
  const std::vector<std::string>& DefaultUserAgents() override { return user_agents; }
  VectorPtr<DlistHstring> ProxyTypeChoices() override { return proxy_types; }
  bool IsEdge() override { return is_edge; }
  std::string BrowserIcon(int slot) override {
    static const char* names[] = {"chromes.png", "chromeh.png", "edges.png", "edgeh.png"};
    // Slots outside 0 to 3 give an empty name.
    return slot >= 0 && slot < 4 ? names[slot] : "";
  }
  std::int64_t UnixSeconds() override { return now; }

  std::shared_ptr<DWiewMode> view_model = std::make_shared<DWiewMode>();
  std::vector<std::string> user_agents;
  VectorPtr<DlistHstring> proxy_types = MakeVector<DlistHstring>();
  bool is_edge = false;
  std::int64_t now = 1'700'000'000;
};

// Records the property names an object raises, in order.
class Recorder {
 public:
  explicit Recorder(Observable& o)
      : conn_(o.OnPropertyChanged([this](const std::string& n) { names.push_back(n); })) {}
  // Empties the log too, so the next check sees only newer names.
  std::vector<std::string> Take() { return std::exchange(names, {}); }
  std::vector<std::string> names;

 private:
  // Declared after `names` so that it disconnects before the log is destroyed.
  ScopedConnection conn_;
};

}  // namespace ZorvWeb::testing
