#pragma once
// The address check every web-view backend applies before it navigates: an absolute URI
// (scheme and the rest), as the embedded browser of the original accepted it.

#include <string>
#include <string_view>

#include "platform/result.h"

namespace ZorvWeb::platform {

// Any thread. The address ready to hand to a browser (spaces and non-ASCII bytes
// percent-encoded), or an error for text that is no absolute URI.
Result<std::string> CheckNavigationAddress(std::string_view address);

}  // namespace ZorvWeb::platform
