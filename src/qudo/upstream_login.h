#pragma once
// When qudo logs in to an upstream HTTP proxy: only once the upstream has asked (a 407), and from
// then on for every request of the run. Until then no request carries the credentials, so an
// upstream that wants no login never sees them, and neither does anything beyond it.

#include <atomic>
#include <optional>
#include <string>

#include "qudo/proxy_url.h"

namespace ZorvWeb::qudo {

class UpstreamLogin {
 public:
  explicit UpstreamLogin(const std::optional<Credentials>& credentials);

  // Whether a 407 from the upstream is worth a retry with credentials: we have some and have not
  // sent them yet.
  bool CanAnswerChallenge() const { return authorization_.has_value() && !asked_; }
  // The upstream asked for a login; logged the first time.
  void Asked();
  // The Proxy-Authorization value for the next request, once the upstream has asked.
  std::optional<std::string> Authorization() const;

 private:
  std::optional<std::string> authorization_;
  std::atomic<bool> asked_{false};  // shared by the sessions of every thread
};

}  // namespace ZorvWeb::qudo
