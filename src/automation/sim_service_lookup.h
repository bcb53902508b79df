#pragma once
// A simulated AI service for tests: answers each request from a function after a virtual
// delay, and records what it was asked and when.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "automation/service_lookup.h"
#include "platform/sim/sim_dispatcher.h"

namespace ZorvWeb {

class SimServiceLookup final : public ServiceLookup {
 public:
  struct Asked {
    std::string url;
    std::string body;
    std::string content_type;
    platform::Dispatcher::Duration at{};
  };
  using Answer = std::function<std::string(const std::string& body)>;

  explicit SimServiceLookup(platform::sim::SimDispatcher& dispatcher) : dispatcher_(dispatcher) {}

  // Replies come `delay` after the request; by default "" (the service does not answer).
  void SetAnswer(Answer answer) { answer_ = std::move(answer); }
  void SetDelay(platform::Dispatcher::Duration delay) { delay_ = delay; }

  platform::Task<std::string> Post(std::string url, std::string body, std::string content_type) override;

  const std::vector<Asked>& Requests() const { return asked_; }
  // Requests asked but not answered yet.
  int InFlight() const { return in_flight_; }

 private:
  platform::sim::SimDispatcher& dispatcher_;
  Answer answer_;
  platform::Dispatcher::Duration delay_{std::chrono::milliseconds(200)};
  std::vector<Asked> asked_;
  int in_flight_ = 0;
};

}  // namespace ZorvWeb
