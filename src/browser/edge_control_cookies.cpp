// Cookie import and export of a running profile. The cookie work fills these in.

#include "browser/edge_control.h"

namespace ZorvWeb {

void EdgeControl::ExportCookies() { ExportCookiesAsync().Detach(); }

platform::Task<void> EdgeControl::ExportCookiesAsync() { co_return; }

void EdgeControl::DrCk() {}

}  // namespace ZorvWeb
