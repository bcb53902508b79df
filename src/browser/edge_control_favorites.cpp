// The favourites page of a control: shown from scj.html and scj.json of the image folder,
// and its data stored back there when the page hands it over.

#include "browser/edge_control.h"
#include "browser/favorites_page.h"
#include "platform/log.h"
#include "tool/file_store.h"

namespace ZorvWeb {

namespace {
constexpr const char* kLog = "favorites";
}

void EdgeControl::ShowFavorites() {
  if (!browser_) return;
  const std::string folder = tool().GetExeDir() + "/Assets/img/";
  const std::string page = Tool::ReadFileText(folder + "scj.html");
  const std::string data = Tool::ReadFileText(folder + "scj.json");
  if (page.empty()) platform::LogWarning(kLog, "the favourites page " + folder + "scj.html is missing or empty");
  favorites_page_.ShowingFavoritesPage();
  if (auto shown = browser_->NavigateToString(browser::BuildFavoritesPage(page, data)); !shown) {
    platform::LogWarning(kLog, "the favourites page could not be shown: " + shown.ErrorText());
  }
}

void EdgeControl::SaveFavorites(std::string message) {
  const std::string payload = browser::FavoritesPayload(message);
  const std::string path = tool().GetExeDir() + "/Assets/img/scj.json";
  // The page hears back either way; a file that could not be written is in the log.
  if (!ReplaceFileAtomically(path, payload)) platform::LogWarning(kLog, "the favourites data could not be written");
  if (browser_) {
    if (auto posted = browser_->PostWebMessageAsString(std::string(browser::kFavoritesAnswerPrefix) + payload); !posted) {
      platform::LogWarning(kLog, "the favourites page did not get its answer: " + posted.ErrorText());
    }
  }
}

}  // namespace ZorvWeb
