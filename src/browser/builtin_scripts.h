#pragma once
// Page scripts the browser start uses besides the Tool::Scripts slots.

#include <string_view>

namespace ZorvWeb::browser {

// XhrHookScript, compiled in.
std::string_view XhrHookScript();

}  // namespace ZorvWeb::browser
