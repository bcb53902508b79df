#pragma once
// The profile's browser preferences that must be in place before its browser starts: form
// autofill and password saving on, and the languages pages are asked in.

#include <string>

#include "platform/result.h"

namespace ZorvWeb::browser {

struct BrowserPreferences {
  bool autofill = true;
  bool password_saving = true;
  std::string accept_languages;  // empty keeps what the folder has
};

// Merges the values into <folder>/Default/Preferences, keeping everything else the browser
// stored there; the file is replaced whole (temporary file, then rename), mode 0600. A file
// that is not a JSON object is replaced.
platform::Status WriteBrowserPreferences(const std::string& user_data_folder, const BrowserPreferences& prefs);

}  // namespace ZorvWeb::browser
