#pragma once
// One browser connection of the HTTP proxy side, carried through the upstream HTTP proxy.

#include <boost/asio/awaitable.hpp>

#include "qudo/relay.h"
#include "qudo/session_context.h"

namespace ZorvWeb::qudo {

// Forwards every request of the connection to the upstream proxy, without the client's own
// Proxy-Authorization and with ours once the upstream has asked for it; a CONNECT turns the
// connection into a tunnel once the upstream accepts it. Failures to reach the upstream come back
// to the client as 502; the upstream's own refusals pass through. A client that does not send a
// complete request head within the client timeout is closed.
boost::asio::awaitable<void> RunHttpSession(Stream client, const SessionContext& context,
                                            ConnectionRecord& record);

}  // namespace ZorvWeb::qudo
