#pragma once
// One browser connection of the SOCKS5 side, carried through the upstream SOCKS5 proxy.

#include <boost/asio/awaitable.hpp>

#include "qudo/relay.h"
#include "qudo/session_context.h"

namespace ZorvWeb::qudo {

// Accepts the client's greeting (no authentication) and CONNECT request, repeats the request
// to the upstream after authenticating there, and answers the client with the upstream's reply.
// Any failure to reach or satisfy the upstream within the time limit is a failure reply.
boost::asio::awaitable<void> RunSocksSession(Stream client, const SessionContext& context,
                                             ConnectionRecord& record);

}  // namespace ZorvWeb::qudo
