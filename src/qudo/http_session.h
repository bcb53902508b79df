#pragma once
// One browser connection of the HTTP proxy side, carried through the upstream HTTP proxy.

#include <boost/asio/awaitable.hpp>

#include "qudo/options.h"
#include "qudo/relay.h"

namespace ZorvWeb::qudo {

// Forwards every request of the connection to the upstream proxy with our Proxy-Authorization;
// a CONNECT turns the connection into a tunnel once the upstream accepts it. Failures to reach
// the upstream come back to the client as 502; the upstream's own refusals (407...) pass through.
boost::asio::awaitable<void> RunHttpSession(Stream client, const Options& options, ConnectionRecord& record);

}  // namespace ZorvWeb::qudo
