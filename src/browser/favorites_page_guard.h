#pragma once
// Which top document is the favourites page the host itself put into a view. Only that page
// may hand over favourites data (which the host writes to a file); a marketplace page or
// anything it navigates to may not.

#include <string>

namespace ZorvWeb::browser {

class FavoritesPageGuard {
 public:
  // Right before the host shows the favourites page in the view.
  void ShowingFavoritesPage();
  // A navigation of the view completed; `source` is its top document's address now.
  void NavigationCompleted(const std::string& source);
  // Whether a message from the top document at `source` comes from the favourites page.
  bool IsFavoritesPage(const std::string& source) const;

 private:
  bool pending_ = false;
  std::string source_;
};

}  // namespace ZorvWeb::browser
