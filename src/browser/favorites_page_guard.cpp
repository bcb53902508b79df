#include "browser/favorites_page_guard.h"

namespace ZorvWeb::browser {

void FavoritesPageGuard::ShowingFavoritesPage() {
  pending_ = true;
  source_.clear();
}

void FavoritesPageGuard::NavigationCompleted(const std::string& source) {
  if (pending_) {
    pending_ = false;
    source_ = source;
  } else if (source != source_) {
    // The user went elsewhere; a reload of the favourites page keeps it.
    source_.clear();
  }
}

bool FavoritesPageGuard::IsFavoritesPage(const std::string& source) const {
  if (!source_.empty() && source == source_) return true;
  // The page may post before its load has completed. A page cannot put a data: document into
  // the top frame by itself, so while the host's own page is loading a data: source is it.
  return pending_ && source.rfind("data:", 0) == 0;
}

}  // namespace ZorvWeb::browser
