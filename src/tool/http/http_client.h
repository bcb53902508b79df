#pragma once
// The program's only HTTP client: one synchronous HTTP/1.1 exchange per call, plain or TLS.

#include <string>

namespace ZorvWeb {

// One exchange on the caller's thread; blocks it for at most about 3 seconds, name resolution
// included. Returns the body of a 2xx response as valid UTF-8 (invalid sequences replaced by
// U+FFFD, as every caller takes it as text), or "" on any failure: a URL outside the rule
// (see http_url.h), resolution, connection, TLS handshake or certificate/host-name check, a
// write or read error, a non-2xx status, a header part over 8,192 bytes, a body over 8 MiB, or
// the time limit. A method equal to "POST" ignoring case sends a POST with `body` and
// `contentType`; anything else sends a GET without a body. Thread-safe; calls share nothing.
std::string HttpRequest(const std::string& url, const std::string& method, const std::string& body,
                        const std::string& contentType);

// HttpRequest(url, "GET", "", "application/x-www-form-urlencoded").
std::string HttpGet(const std::string& url);

// A PEM file of CA certificates trusted for https in addition to the system store, for every
// later call in this process (tests point it at their own CA); "" removes it. It only adds trust:
// chain and host-name verification stay on. A file that cannot be loaded fails https calls.
// Any thread.
void SetHttpExtraCaFile(std::string path);

}  // namespace ZorvWeb
