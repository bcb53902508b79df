#pragma once
// What every session of one qudo run shares.

#include "qudo/client_watch.h"
#include "qudo/options.h"
#include "qudo/upstream_login.h"

namespace ZorvWeb::qudo {

struct SessionContext {
  const Options& options;
  UpstreamLogin& login;
  ClientWatches& watches;
};

}  // namespace ZorvWeb::qudo
