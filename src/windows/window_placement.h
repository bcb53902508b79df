#pragma once
// What the program's fixed-size tool windows do on their first activation and on a close
// request.

#include <string>

namespace ZorvWeb {

namespace platform {
class WindowHost;
}  // namespace platform

// Sizes the window (not scaled for the display), gives it the program's icon from the
// application folder and centres it in the work area of its display.
void PlaceCentred(platform::WindowHost& host, const std::string& app_dir, int width, int height);

// The close request of a window that lives for the whole run: unless the program's exit
// closes it for real, the window is hidden instead (true: the close is cancelled).
bool HideUnlessReallyClosing(platform::WindowHost& host, bool really_close);

}  // namespace ZorvWeb
