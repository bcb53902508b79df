/*
 * Keeps the credentials as one ready-made header value and releases it through an atomic flag; the
 * exchange in Asked lets just one of several threads meeting a challenge write the log line.
 */
#include "qudo/upstream_login.h"

#include "platform/log.h"
#include "qudo/http_head.h"

namespace ZorvWeb::qudo {

UpstreamLogin::UpstreamLogin(const std::optional<Credentials>& credentials) {
  if (credentials) authorization_ = BasicProxyAuthorization(*credentials);
}

void UpstreamLogin::Asked() {
  if (!authorization_ || asked_.exchange(true)) return;
  platform::LogInfo("qudo", "the upstream proxy asks for a login: sending the credentials from now on");
}

std::optional<std::string> UpstreamLogin::Authorization() const {
  if (!asked_) return std::nullopt;
  return authorization_;
}

}  // namespace ZorvWeb::qudo
