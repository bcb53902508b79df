#include "browser/builtin_scripts.h"

namespace ZorvWeb::browser_scripts {
extern const std::string_view xhr_hook;
}

namespace ZorvWeb::browser {

std::string_view XhrHookScript() { return browser_scripts::xhr_hook; }

}  // namespace ZorvWeb::browser
