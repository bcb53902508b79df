#pragma once
// What the model reads from the program's global state. The model sits below that state, so
// the state registers itself here instead of the model reaching up to it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/observable_vector.h"

namespace ZorvWeb {

class DWiewMode;
class DlistHstring;

class ModelEnvironment {
 public:
  virtual ~ModelEnvironment() = default;
  // The view model in use at the time of the call.
  virtual std::shared_ptr<DWiewMode> CurrentViewModel() = 0;
  // Default user agent per platform kind, index = the kind's Index.
  virtual const std::vector<std::string>& DefaultUserAgents() = 0;
  // The proxy-type choices.
  virtual VectorPtr<DlistHstring> ProxyTypeChoices() = 0;
  // True when the configured browser is the Edge family (chooses the tab icons).
  virtual bool IsEdge() = 0;
  // Tab icon 0..3: Chrome open, Chrome closed, Edge open, Edge closed.
  virtual std::string BrowserIcon(int slot) = 0;
  // Current time, whole seconds since 1970-01-01 UTC.
  virtual std::int64_t UnixSeconds() = 0;
};

// Not owned. Without one, the model sees no view model, no user agents and time 0.
void SetModelEnvironment(ModelEnvironment* env);
ModelEnvironment* GetModelEnvironment();

}  // namespace ZorvWeb
