#include "automation/sim_service_lookup.h"

#include <utility>

namespace ZorvWeb {

platform::Task<std::string> SimServiceLookup::Post(std::string url, std::string body, std::string content_type) {
  asked_.push_back({url, body, content_type, dispatcher_.Elapsed()});
  ++in_flight_;
  co_await platform::Delay(dispatcher_, delay_);
  --in_flight_;
  co_return answer_ ? answer_(body) : std::string();
}

}  // namespace ZorvWeb
