#pragma once
// What qudo changes in, and reads from, the request heads a browser sends to an HTTP proxy.

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/verb.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "qudo/proxy_url.h"

namespace ZorvWeb::qudo {

// "Basic " + Base64(user ":" pass), the value of Proxy-Authorization.
std::string BasicProxyAuthorization(const Credentials& credentials);

// Drops whatever proxy credentials the client sent (they are meant for us, not for the upstream)
// and adds ours when there are any to send.
void SetProxyAuthorization(boost::beast::http::fields& fields,
                           const std::optional<std::string>& authorization);

// The host:port a request is for: the authority of CONNECT, or the host of an absolute-form
// http:// target (port 80 by default). Empty when the target names neither.
std::string RequestDestination(boost::beast::http::verb method, std::string_view target);

}  // namespace ZorvWeb::qudo
