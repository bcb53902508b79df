#pragma once
// Which addresses a task may navigate to.

#include <string_view>

namespace ZorvWeb {

// True when `uri` is an absolute address the browser can load: a scheme (letter, then letters,
// digits, "+", "-" or "."), a colon and more; http and https also need a host. Deliberately
// no stricter than the browser, which accepts spaces and non-ASCII text in paths.
bool IsNavigableAddress(std::string_view uri);

// True for a navigable http or https address (scheme in any case). Addresses that a page
// hands to a task must pass this, so a page cannot steer a task to a local file or a
// browser-internal page.
bool IsWebAddress(std::string_view uri);

// True for a web address or exactly "about:blank": all that a task page follows, whether a
// script line, a queued item or a page's new-window request names it.
bool IsTaskPageAddress(std::string_view uri);

}  // namespace ZorvWeb
